#pragma once
// A module's resources: dialog templates, string table, images. A module hands its set to the
// platform, which finds resources in the set of the module whose code is running.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ui/DialogTemplate.h"

struct StringResource {
  unsigned id;
  const char* text;
};

// An image resource: a bitmap or icon file's bytes, as the module embeds them.
struct BinaryResource {
  unsigned id;
  std::span<const std::uint8_t> bytes;
};

struct ResourceSet {
  std::span<const DialogTemplate* const> dialogs;
  std::span<const StringResource> strings;
  std::span<const BinaryResource> bitmaps;
  std::span<const BinaryResource> icons;

  const DialogTemplate* FindDialog(unsigned id) const;
  const char* FindString(unsigned id) const;  // nullptr when absent
  const BinaryResource* FindBitmap(unsigned id) const;
  const BinaryResource* FindIcon(unsigned id) const;
};

// The resources of the module whose code is running; a module switches to its own set for the
// span of each call into it (see AfxModuleStateScope).
const ResourceSet* AfxGetResourceSet();
void AfxSetResourceSet(const ResourceSet* resources);

class AfxModuleStateScope {
 public:
  explicit AfxModuleStateScope(const ResourceSet* resources)
      : previous_(AfxGetResourceSet()) {
    AfxSetResourceSet(resources);
  }
  ~AfxModuleStateScope() { AfxSetResourceSet(previous_); }
  AfxModuleStateScope(const AfxModuleStateScope&) = delete;
  AfxModuleStateScope& operator=(const AfxModuleStateScope&) = delete;

 private:
  const ResourceSet* previous_;
};

// Loads string id of the current module; empty when absent.
std::string AfxLoadString(unsigned id);
