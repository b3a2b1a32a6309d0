// The two things about files the standard streams cannot say: "make this file, and fail
// if anything is already there", and "put what has been written on the disk".
#pragma once

#include <filesystem>
#include <string>

namespace kest {

// Creates an empty file under this name, and only if nothing (no file, no link, not even a
// dangling one) is there yet: a stream opened on it afterwards never truncates or writes
// through something this run did not make. Answers the system's reason when it could not,
// empty when it did.
std::string CreateNewFile(const std::filesystem::path& path);

// Creates the file as CreateNewFile does, after removing what an earlier run may have
// left under this name: a file goes, a link goes without what it points at being
// touched. A folder stays (nobody's leftover), and the creation then fails.
std::string CreateFileAnew(const std::filesystem::path& path);

// Writes `text` into a file made by CreateFileAnew: a draft that is renamed over its
// real name once whole. Answers the system's reason when it could not, empty when it did.
std::string WriteFileAnew(const std::filesystem::path& path, const std::string& text);

// Puts what has been written to the file on the disk, whoever holds it open, so that a
// power loss cannot take it back after a later write that counts on it. False when the
// system could not.
bool FlushToDisk(const std::filesystem::path& path);

}  // namespace kest
