// One running copy per installation: a lock file held with flock in the
// installation folder, and a local datagram socket through which a second
// copy asks the first to restore its window.
#pragma once

enum PlatInstanceResult { INSTANCE_FIRST, INSTANCE_OTHER_RUNS, INSTANCE_ERROR };

// Takes the lock of the installation folder. INSTANCE_OTHER_RUNS: another
// process holds it, and it has been asked to restore its window.
PlatInstanceResult PlatInstanceAcquire(const char* install_dir);
void PlatInstanceRelease();
// In the copy that holds the lock: true once per restore request received.
bool PlatInstanceRestoreRequested();
