// Keeps the live process, the one place Halvorn's secrets exist, to itself.
#pragma once

namespace halvorn {

// No core dumps (the core-size limit is zero) and no dumpable state: the kernel then
// refuses ptrace attachment and /proc/<pid>/mem to other processes of the same user,
// and /proc/<pid>/ belongs to root. Called first thing by both programs; best effort,
// as nothing here may stop a program from starting.
void protectProcess() noexcept;

}  // namespace halvorn
