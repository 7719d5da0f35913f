// DllRegisterServer into a registry file that already holds a thousand other classes: one
// locked read-modify-write of the file, as `kz3-host register` does it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "host/PluginLoader.h"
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

}  // namespace
