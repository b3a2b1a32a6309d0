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

// Puts what has been written to the file on the disk, whoever holds it open, so that a
// power loss cannot take it back after a later write that counts on it. False when the
// system could not.
bool FlushToDisk(const std::filesystem::path& path);

}  // namespace kest
