#pragma once

#include <string>

#include "driver/EntryPoints.h"
#include "driver/SharedLibrary.h"

namespace kest {

inline constexpr const char* kDriverFileName = "Kestrune.dll";

// The driver path: the current working folder, not the program's own folder.
std::string DriverPath();

// The file the library of these entry points was loaded from, as the system names it
// (UTF-8); empty when no entry point is resolved.
std::string LoadedLibraryFile(const DriverEntryPoints& entry);

// The loaded driver library and its resolved entry points. While nothing is loaded,
// every entry point is null.
class DriverLibrary {
public:
    DriverLibrary() = default;
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;
    ~DriverLibrary();

    // Raises KestruneError when the file is missing or is not a loadable library;
    // a missing export only leaves its entry point null.
    void Load(const std::string& path);
    // Raises KestruneError when the system refuses to free the library; it then stays loaded.
    void Unload();

    bool IsLoaded() const { return handle_ != nullptr; }
    const DriverEntryPoints& Entry() const { return entry_; }

private:
    platform::LibraryHandle handle_ = nullptr;
    DriverEntryPoints entry_{};
};

}  // namespace kest
