// The renames of test_fileops, which tests can make fail as between two file systems.
#include "cross_device_rename.h"
