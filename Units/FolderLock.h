#pragma once
// One launcher per folder, working in its own folder.
//
// The manifest's paths are relative to the working directory, so the launcher first makes
// its own folder the working directory, whatever folder it was started from. Then it takes an
// advisory lock on the folder's lock file (".launcher~lock", LauncherNames.h): a second
// launcher started in the same folder while the first runs finds the lock held, says so and
// ends, so two launchers never write the same files. The lock is the operating system's: it
// ends with the process however the process ends, so a killed launcher leaves no stale lock
// behind (the file itself stays and means nothing).

// Makes the launcher's folder the working directory and takes its lock, held until the
// process ends. False after the box when another launcher holds it; the caller then ends
// the process (exit code 0). A folder where no lock file can be made (read-only) is entered
// without a lock: nothing can be written there anyway.
bool EnterLauncherFolder();
