// One running copy per installation: a lock file held with flock in the
// installation folder, and a local datagram socket through which a second
// copy asks the first to restore its window.
#pragma once

#include <cstdint>
#include <string>

enum PlatInstanceResult { INSTANCE_FIRST, INSTANCE_OTHER_RUNS, INSTANCE_ERROR };

// The installation folder with every link resolved (the folder as given when
// it can't be resolved): every copy started in it names it the same.
std::string PlatInstanceRealPath(const char* install_dir);
// Takes the lock of the installation folder. key names the copies' meeting
// point, the same for every copy of the folder (a hash of its real path).
// INSTANCE_OTHER_RUNS: another process holds it, and it has been asked to
// restore its window.
PlatInstanceResult PlatInstanceAcquire(const char* install_dir, uint64_t key);
void PlatInstanceRelease();
// In the copy that holds the lock: true once per restore request received.
bool PlatInstanceRestoreRequested();
