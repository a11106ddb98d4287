/* A preloaded library that makes system calls fail as a sick disk would, for the tests.
 *
 *   QUIM_FAULT_CALL   the call: write, copy_file_range, fsync, rename, renameat2, linkat,
 *                     getdents64, openat (open and openat in all their forms), unlinkat or
 *                     fstatat
 *   QUIM_FAULT_PATH   only calls on paths (or descriptors of paths) below this prefix count;
 *                     without it nothing counts until the program calls quim_fault_arm
 *   QUIM_FAULT_AT     the counted call that fails first (1-based; default 1)
 *   QUIM_FAULT_TIMES  how many counted calls fail from there on (default 1; 0: all)
 *   QUIM_FAULT_ERRNO  ENOSPC, EIO or EINTR; SHORT: write or copy_file_range moves half of
 *                     what was asked; STOP: the process writes QUIM_FAULT_MARK and sleeps
 *                     there, to be killed in the middle of its work; SWAP (fstatat): just
 *                     before the call, the file QUIM_FAULT_MARK takes the name it looks at,
 *                     as another program replacing that file would
 *   QUIM_FAULT_HITS   a file that receives the number of calls made to fail, at the end
 *   QUIM_FAULT_OFF    a call that always fails with ENOSYS, as on a kernel without it, so
 *                     that the program's fallback runs (copy_file_range)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kFail, kShort, kStop, kSwap };

static struct {
  int ready, armed;
  char call[32];
  char prefix[4096];
  long at, times, seen, hits;
  int err, mode;
  char mark[4096], hitsFile[4096], off[32];
} f;

static void Init(void) {
  if (f.ready) return;
  f.ready = 1;
  const char* v = getenv("QUIM_FAULT_CALL");
  if (v) snprintf(f.call, sizeof f.call, "%s", v);
  v = getenv("QUIM_FAULT_PATH");
  if (v) snprintf(f.prefix, sizeof f.prefix, "%s", v);
  f.armed = v != NULL;
  v = getenv("QUIM_FAULT_AT");
  f.at = v ? atol(v) : 1;
  v = getenv("QUIM_FAULT_TIMES");
  f.times = v ? atol(v) : 1;
  v = getenv("QUIM_FAULT_MARK");
  if (v) snprintf(f.mark, sizeof f.mark, "%s", v);
  v = getenv("QUIM_FAULT_OFF");
  if (v) snprintf(f.off, sizeof f.off, "%s", v);
  v = getenv("QUIM_FAULT_HITS");
  if (v) snprintf(f.hitsFile, sizeof f.hitsFile, "%s", v);
  v = getenv("QUIM_FAULT_ERRNO");
  f.mode = kFail;
  f.err = EIO;
  if (v && strcmp(v, "ENOSPC") == 0) f.err = ENOSPC;
  if (v && strcmp(v, "EINTR") == 0) f.err = EINTR;
  if (v && strcmp(v, "SHORT") == 0) f.mode = kShort;
  if (v && strcmp(v, "STOP") == 0) f.mode = kStop;
  if (v && strcmp(v, "SWAP") == 0) f.mode = kSwap;
}

static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

/* From here on calls on paths below prefix count, from the first. A test child calls it
 * (found with dlsym) once its files are in place. */
void quim_fault_arm(const char* prefix) {
  Init();
  snprintf(f.prefix, sizeof f.prefix, "%s", prefix);
  f.seen = 0;
  f.armed = 1;
}

static int Below(const char* path) {
  Init();
  if (!f.prefix[0]) return 1;
  const size_t n = strlen(f.prefix);
  /* The directory itself or what lies in it, not a sibling whose name it begins. */
  return path && strncmp(path, f.prefix, n) == 0 && (path[n] == 0 || path[n] == '/' || f.prefix[n - 1] == '/');
}

static int FdBelow(int fd) {
  Init();
  if (!f.prefix[0]) return 1;
  char proc[64], path[4096];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(proc, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = 0;
  return Below(path);
}

static void SaveHits(void) {
  if (!f.hitsFile[0]) return;
  int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))Next("open");
  ssize_t (*realWrite)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))Next("write");
  int fd = realOpen(f.hitsFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[32];
  int len = snprintf(text, sizeof text, "%ld\n", f.hits);
  realWrite(fd, text, (size_t)len);
  close(fd);
}

/* Whether this call of `call` (on a path that counts) is one to spoil. */
static int Spoil(const char* call, int counts) {
  Init();
  if (!f.armed || !counts || strcmp(call, f.call) != 0) return 0;
  /* Several threads may make the call at once: each counts once. */
  const long seen = __atomic_add_fetch(&f.seen, 1, __ATOMIC_SEQ_CST);
  if (seen < f.at || (f.times > 0 && seen >= f.at + f.times)) return 0;
  __atomic_add_fetch(&f.hits, 1, __ATOMIC_SEQ_CST);
  SaveHits();
  if (f.mode == kStop) {
    if (f.mark[0]) {
      int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))Next("open");
      int fd = realOpen(f.mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) close(fd);
    }
    for (;;) pause();
  }
  return 1;
}

ssize_t write(int fd, const void* buf, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))Next("write");
  if (fd > 2 && Spoil("write", FdBelow(fd))) {
    if (f.mode == kShort && count > 1) return real(fd, buf, count / 2);
    if (f.mode != kShort) {
      errno = f.err;
      return -1;
    }
  }
  return real(fd, buf, count);
}

ssize_t copy_file_range(int in, off_t* inOff, int out, off_t* outOff, size_t len, unsigned flags) {
  static ssize_t (*real)(int, off_t*, int, off_t*, size_t, unsigned);
  if (!real) real = (ssize_t(*)(int, off_t*, int, off_t*, size_t, unsigned))Next("copy_file_range");
  Init();
  if (strcmp(f.off, "copy_file_range") == 0) {
    errno = ENOSYS;
    return -1;
  }
  if (Spoil("copy_file_range", FdBelow(out))) {
    if (f.mode == kShort && len > 1) return real(in, inOff, out, outOff, len / 2, flags);
    if (f.mode != kShort) {
      errno = f.err;
      return -1;
    }
  }
  return real(in, inOff, out, outOff, len, flags);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))Next("fsync");
  if (Spoil("fsync", FdBelow(fd)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))Next("fdatasync");
  if (Spoil("fsync", FdBelow(fd)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(fd);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))Next("rename");
  if (Spoil("rename", Below(from) || Below(to)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) real = (int (*)(int, const char*, int, const char*))Next("renameat");
  if (Spoil("rename", Below(from) || Below(to)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  if (!real) real = (int (*)(int, const char*, int, const char*, unsigned))Next("renameat2");
  if (Spoil("renameat2", Below(from) || Below(to)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))Next("link");
  if (Spoil("linkat", Below(to)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(from, to);
}

static int OpenCounts(int dirfd, const char* path);

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  if (!real) real = (int (*)(int, const char*, int, const char*, int))Next("linkat");
  /* A name made relative to a directory descriptor counts by where that directory is. */
  if (Spoil("linkat", OpenCounts(toDir, to)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(fromDir, from, toDir, to, flags);
}

/* The directory listing reads getdents64 through syscall(2). */
long syscall(long number, ...) {
  static long (*real)(long, ...);
  if (!real) real = (long (*)(long, ...))Next("syscall");
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  if (number == SYS_getdents64 && Spoil("getdents64", FdBelow((int)a[0])) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

static int OpenCounts(int dirfd, const char* path) {
  Init();
  if (!f.prefix[0]) return 1;
  if (!path) return 0;
  if (path[0] == '/') return Below(path);
  char dir[4096], full[8192];
  if (dirfd == AT_FDCWD) {
    if (!getcwd(dir, sizeof dir)) return 0;
  } else {
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(proc, dir, sizeof dir - 1);
    if (n < 0) return 0;
    dir[n] = 0;
  }
  snprintf(full, sizeof full, "%s/%s", dir, path);
  return Below(full);
}

int unlinkat(int dirfd, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  if (!real) real = (int (*)(int, const char*, int))Next("unlinkat");
  if (Spoil("unlinkat", OpenCounts(dirfd, path)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(dirfd, path, flags);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  static int (*real)(int, const char*, struct stat*, int);
  if (!real) real = (int (*)(int, const char*, struct stat*, int))Next("fstatat");
  if (Spoil("fstatat", OpenCounts(dirfd, path))) {
    if (f.mode == kFail) {
      errno = f.err;
      return -1;
    }
    if (f.mode == kSwap && path[0] != '/') {
      char dir[4096], full[8192], proc[64];
      snprintf(proc, sizeof proc, "/proc/self/fd/%d", dirfd);
      const ssize_t n = dirfd == AT_FDCWD ? -1 : readlink(proc, dir, sizeof dir - 1);
      if (n > 0) {
        dir[n] = 0;
        snprintf(full, sizeof full, "%s/%s", dir, path);
        int (*realRename)(const char*, const char*) = (int (*)(const char*, const char*))Next("rename");
        realRename(f.mark, full);
      }
    }
  }
  return real(dirfd, path, st, flags);
}

#define OPEN_BODY(realName, callExpr)                                   \
  mode_t mode = 0;                                                      \
  if (flags & (O_CREAT | __O_TMPFILE)) {                                \
    va_list ap;                                                         \
    va_start(ap, flags);                                                \
    mode = va_arg(ap, mode_t);                                          \
    va_end(ap);                                                         \
  }                                                                     \
  if (Spoil("openat", OpenCounts(dirfd, path)) && f.mode == kFail) {    \
    errno = f.err;                                                      \
    return -1;                                                          \
  }                                                                     \
  return callExpr;

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))Next("open");
  const int dirfd = AT_FDCWD;
  OPEN_BODY(real, real(path, flags, mode))
}

int open64(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))Next("open64");
  const int dirfd = AT_FDCWD;
  OPEN_BODY(real, real(path, flags, mode))
}

int openat(int dirfd, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))Next("openat");
  OPEN_BODY(real, real(dirfd, path, flags, mode))
}

int openat64(int dirfd, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))Next("openat64");
  OPEN_BODY(real, real(dirfd, path, flags, mode))
}

/* What fortified callers reach instead (no mode: these never create). */
int __open_2(const char* path, int flags) {
  static int (*real)(const char*, int);
  if (!real) real = (int (*)(const char*, int))Next("__open_2");
  if (Spoil("openat", OpenCounts(AT_FDCWD, path)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  static int (*real)(const char*, int);
  if (!real) real = (int (*)(const char*, int))Next("__open64_2");
  if (Spoil("openat", OpenCounts(AT_FDCWD, path)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(path, flags);
}

int __openat_2(int dirfd, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  if (!real) real = (int (*)(int, const char*, int))Next("__openat_2");
  if (Spoil("openat", OpenCounts(dirfd, path)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  if (!real) real = (int (*)(int, const char*, int))Next("__openat64_2");
  if (Spoil("openat", OpenCounts(dirfd, path)) && f.mode == kFail) {
    errno = f.err;
    return -1;
  }
  return real(dirfd, path, flags);
}
