// DllRegisterServer into a registry file that already holds a thousand other classes: one
// locked read-modify-write of the file, as `kz3-host register` does it; and reading a large
// registry file whatever the order of its keys.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "host/session/PluginLoader.h"
#include "registry/RegistryFile.h"
#include "registry/RegistryStore.h"

namespace {

void RegisterIntoThousandClasses(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("kz3-bench-" + std::to_string(::getpid()) + ".reg"))
                               .string();
  {
    RegistrySession session(path);
    for (int i = 0; i < 1000; ++i) {
      RegistryKey& key = session.Tree().Create("CLSID\\Other" + std::to_string(i));
      key.SetValue("", "Another control " + std::to_string(i));
      key.AddSubkey("InprocServer32").SetValue("", "/usr/lib/other/" + std::to_string(i) + ".so");
    }
    session.Commit();
  }
  kz3::LoadedPlugin plugin(KZ3_MODULE_PATH);
  if (!plugin.Ok()) {
    state.SkipWithError(plugin.Error().c_str());
    return;
  }
  for (auto _ : state) {
    RegistrySession session(path);
    benchmark::DoNotOptimize(plugin.RegisterServer());
    session.Commit();
    state.PauseTiming();
    plugin.UnregisterServer();
    session.Commit();
    state.ResumeTiming();
  }
  state.counters["budget_us"] = 20000;
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".lock");
}
BENCHMARK(RegisterIntoThousandClasses)->Unit(benchmark::kMicrosecond);

// A registry file of 20 000 classes, each with its InprocServer32 key, in the order given.
std::string RegistryText(bool descending) {
  constexpr int kClasses = 20000;
  std::string text = "Windows Registry Editor Version 5.00\n\n";
  for (int n = 0; n < kClasses; ++n) {
    char clsid[48];
    std::snprintf(clsid, sizeof clsid, "{%08X-0000-0000-0000-000000000000}",
                  descending ? kClasses - n : n);
    text += "[HKEY_CLASSES_ROOT\\CLSID\\" + std::string(clsid) + "]\n@=\"Control\"\n\n";
    text += "[HKEY_CLASSES_ROOT\\CLSID\\" + std::string(clsid) +
            "\\InprocServer32]\n@=\"/usr/lib/x.so\"\n\n";
  }
  return text;
}

double Seconds(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(ParseRegistryText(text, "bench.reg"));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keys in descending order cost what keys in ascending order cost: inserting each at the front
// of its siblings was quadratic ("list" took 28 s on 100 000 keys).
void ParseKeysInDescendingOrder(benchmark::State& state) {
  const std::string ascending = RegistryText(false), descending = RegistryText(true);
  double descendingSeconds = 0, ascendingSeconds = 0;
  for (auto _ : state) {
    descendingSeconds += Seconds(descending);
    state.PauseTiming();
    ascendingSeconds += Seconds(ascending);
    state.ResumeTiming();
  }
  state.counters["descending_ratio"] = descendingSeconds / ascendingSeconds;
  state.counters["budget_ratio"] = 2;
}
BENCHMARK(ParseKeysInDescendingOrder)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
