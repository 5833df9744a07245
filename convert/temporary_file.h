// The file that -o writes beside its target and renames onto it once everything is written;
// a signal that ends the run (on Windows, a console's Ctrl+C or Ctrl+Break) removes it first.
#pragma once

#include <filesystem>

namespace convert {

// Makes a new file beside target, "NAME.N.tmp", open for writing, and gives its path in
// temporary; -1 on failure (errno). From then on until PutInPlace() or RemoveTemporary(), a
// signal that ends the run removes it.
int CreateTemporaryBeside(const std::filesystem::path &target, std::filesystem::path &temporary);

// Gives the file open on fd the owner, group and permissions of target where this process may
// give them (root may), or those of any new file when there is no target; 0, or the errno of
// what failed.
int KeepRights(int fd, const std::filesystem::path &target);

// Renames the temporary file onto its target; false on failure (errno), which leaves it.
bool PutInPlace(const std::filesystem::path &temporary, const std::filesystem::path &target);

// Removes the temporary file.
void RemoveTemporary(const std::filesystem::path &temporary);

} // namespace convert
