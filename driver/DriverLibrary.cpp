/*
 * Loads the driver library, resolves each name of the entry-point list into a DriverEntryPoints
 * record, and frees it again, resetting the record so no entry point outlives the library.
 */
#include "driver/DriverLibrary.h"

#include "driver/KestruneError.h"

namespace kest {

std::string DriverPath()
{
    return std::string(".") + platform::PathSeparator() + kDriverFileName;
}

std::string LoadedLibraryFile(const DriverEntryPoints& entry)
{
    // Takes the first resolved entry point in list order: any exported function lies inside the
    // library, so its address names the file.
    const void* address = nullptr;
#define KEST_FIRST_RESOLVED(name, result, params) \
    if (address == nullptr && entry.name != nullptr)  \
        address = reinterpret_cast<const void*>(entry.name);
    KESTRUNE_ENTRY_POINTS(KEST_FIRST_RESOLVED)
#undef KEST_FIRST_RESOLVED
    return address == nullptr ? std::string() : platform::LibraryFileOf(address);
}

DriverLibrary::~DriverLibrary()
{
    if (handle_ != nullptr)
        platform::CloseLibrary(handle_);
}

void DriverLibrary::Load(const std::string& path)
{
    if (!platform::IsRegularFile(path))
        throw KestruneError("File " + path + " doesn't exists!");
    platform::LoadResult loaded = platform::OpenLibrary(path);
    if (loaded.handle == nullptr)
        throw KestruneError(loaded.error);
    handle_ = loaded.handle;
#define KEST_RESOLVE(name, result, params) \
    entry_.name = reinterpret_cast<fn::name>(platform::FindSymbol(handle_, #name));
    KESTRUNE_ENTRY_POINTS(KEST_RESOLVE)
#undef KEST_RESOLVE
}

void DriverLibrary::Unload()
{
    // On failure handle_ and entry_ are left as they were, so the library still counts as loaded.
    std::string error = platform::CloseLibrary(handle_);
    if (!error.empty())
        throw KestruneError(error);
    handle_ = nullptr;
    entry_ = DriverEntryPoints{};
}

}  // namespace kest
