#!/usr/bin/python3
"""A stand-in node server built on pymodbus, for testing kz3-host's Modbus TCP link against a
server we did not write. It serves the units of a JSON dump as docs/node-link.md maps them:

  {"units": {"5": {"name": "4B 5A ...", "program_id": "93 4B ...",
                   "values": {"20": {"kind": 2, "bytes": "00 11 ..."}, ...}}}}

Usage: fake_node.py DUMP [--log FILE] [--slow V:MS]
Listens on 127.0.0.1, port 0 (a free port), and prints "listening on 127.0.0.1:PORT" first.
--log appends "FUNCTION ADDRESS COUNT" for every request; --slow holds a read of value V for MS
milliseconds before answering. SIGUSR1 drops every open connection. Stops at SIGTERM, SIGINT or
the end of standard input.
"""
import argparse
import asyncio
import json
import logging
import os
import signal
import sys
import threading
import time

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext, ModbusSparseDataBlock
from pymodbus.server.async_io import ModbusTcpServer

REGISTERS_PER_VALUE = 16
LENGTHS, KINDS, NAME, PROGRAM_ID = 0, 100, 200, 300
SETTING, COMMAND = 2, 3


def registers(data, count):
    """Byte 2k is the high half of register k; registers past the bytes read as 0."""
    data = bytes(data) + bytes(2 * count)
    return [data[2 * k] << 8 | data[2 * k + 1] for k in range(count)]


def hex_bytes(text):
    return bytes.fromhex(text)


class NodeContext(ModbusSlaveContext):
    """One unit: holding registers of the values it has, the input registers of the map."""

    def __init__(self, node, log, slow):
        values = {int(v): (entry["kind"], hex_bytes(entry["bytes"]))
                  for v, entry in node["values"].items()}
        holding = {}
        for v, (_, data) in values.items():
            for k, r in enumerate(registers(data, REGISTERS_PER_VALUE)):
                holding[REGISTERS_PER_VALUE * v + k] = r
        inputs = {}
        for v in range(60):
            kind, data = values.get(v, (0, b""))
            inputs[LENGTHS + v] = len(data)
            inputs[KINDS + v] = kind
        for k, r in enumerate(registers(hex_bytes(node["name"]), 25)):
            inputs[NAME + k] = r
        for k, r in enumerate(registers(hex_bytes(node["program_id"]), 4)):
            inputs[PROGRAM_ID + k] = r
        super().__init__(hr=ModbusSparseDataBlock(holding), ir=ModbusSparseDataBlock(inputs),
                         zero_mode=True)
        self.values = values
        self.log = log
        self.slow = slow

    def validate(self, fc_as_hex, address, count=1):
        if self.log:
            self.log.write(f"{fc_as_hex} {address} {count}\n")
            self.log.flush()
        if fc_as_hex == 3 and self.slow and address == REGISTERS_PER_VALUE * self.slow[0]:
            time.sleep(self.slow[1] / 1000)
        if fc_as_hex in (6, 16):
            # Only a whole setting or command value, from its first register.
            v, offset = divmod(address, REGISTERS_PER_VALUE)
            kind, data = self.values.get(v, (0, b""))
            if offset != 0 or kind not in (SETTING, COMMAND) or count != (len(data) + 1) // 2:
                return False
        return super().validate(fc_as_hex, address, count)


class Units(ModbusServerContext):
    """Takes requests for every unit, so that one it lacks gets exception 11, not silence."""

    def slaves(self):
        return list(range(1, 248))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dump")
    parser.add_argument("--log")
    parser.add_argument("--slow")
    args = parser.parse_args()
    logging.disable(logging.CRITICAL)
    with open(args.dump, encoding="utf-8") as f:
        dump = json.load(f)
    log = open(args.log, "a", encoding="utf-8") if args.log else None
    slow = tuple(int(x) for x in args.slow.split(":")) if args.slow else None
    units = {int(u): NodeContext(node, log, slow) for u, node in dump["units"].items()}
    context = Units(slaves=units, single=False)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = ModbusTcpServer(context, address=("127.0.0.1", 0), loop=loop)
    stop = asyncio.Event()

    def drop_connections():
        for handler in list(server.active_connections.values()):
            handler.transport.close()

    async def run():
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        port = server.server.sockets[0].getsockname()[1]
        print(f"listening on 127.0.0.1:{port}", flush=True)
        await stop.wait()
        await server.server_close()
        task.cancel()

    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    loop.add_signal_handler(signal.SIGUSR1, drop_connections)
    # The test that started us may die without stopping us: the end of our input stops us too.
    threading.Thread(target=lambda: (sys.stdin.read(), loop.call_soon_threadsafe(stop.set)),
                     daemon=True).start()
    loop.run_until_complete(run())
    os._exit(0)


if __name__ == "__main__":
    main()
