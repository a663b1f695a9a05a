// The clipboard's pictures. The program's own picture is one packed
// device-independent bitmap (40-byte header, colour table, pixels) kept in its
// memory in every backend, since the window backend's SDL clipboard carries
// text only; a picture another program copied is read as a BMP file through
// the desktop's clipboard tool (window) or was put by the key script
// (headless). Putting a picture empties the text and putting text drops the
// pictures, so the clipboard holds one thing at a time as a desktop one does.
#include "host/internal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

extern char** environ;

namespace {
std::vector<uint8_t> clipPicture;
std::vector<uint8_t> clipDesktopImage;  // headless: the script's {clip FILE}

enum : size_t { CLIP_IMAGE_MAX = size_t{256} << 20 };  // a larger picture is not taken
enum : int { CLIP_TOOL_MS = 5000 };                      // the tool's time to answer

// Runs the desktop's clipboard tool with its standard output into out; true
// when it ended normally with status 0 and wrote something. A tool that is
// missing, fails or takes too long gives false (and is ended).
bool clipRunTool(const char* const* argv, std::vector<uint8_t>& out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  bool whole = true;
  const uint64_t until = hostTicks() + CLIP_TOOL_MS;
  uint8_t buf[65536];
  for (;;) {
    const uint64_t now = hostTicks();
    if (now >= until) {
      whole = false;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(until - now));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      whole = false;
      break;
    }
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (out.size() + static_cast<size_t>(got) > CLIP_IMAGE_MAX) {
      whole = false;
      break;
    }
    try {
      out.insert(out.end(), buf, buf + got);
    } catch (const std::bad_alloc&) {
      whole = false;
      break;
    }
  }
  close(fds[0]);
  if (!whole) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return whole && WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out.empty();
}

// What the desktop's clipboard holds as image/bmp.
bool clipDesktopAsk(std::vector<uint8_t>& out) {
  const char* wayland = getenv("WAYLAND_DISPLAY");
  const char* x = getenv("DISPLAY");
  if (x && *x) {
    static const char* const xclip[] = {"xclip", "-selection", "clipboard", "-t", "image/bmp", "-o", nullptr};
    if (clipRunTool(xclip, out)) return true;
    out.clear();
  }
  if (wayland && *wayland) {
    static const char* const wl[] = {"wl-paste", "--no-newline", "--type", "image/bmp", nullptr};
    if (clipRunTool(wl, out)) return true;
    out.clear();
  }
  return false;
}

uint8_t* clipCopyOut(const std::vector<uint8_t>& v, size_t* n) {
  uint8_t* out = static_cast<uint8_t*>(malloc(v.size()));
  if (!out) return nullptr;
  std::memcpy(out, v.data(), v.size());
  if (n) *n = v.size();
  return out;
}
}  // namespace

int hostClipSetDesktopImage(const uint8_t* bmp, size_t n) {
  std::vector<uint8_t> copy;
  try {
    copy.assign(bmp, bmp + n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  hostClipDropPicture();
  hostClipMemory.clear();
  clipDesktopImage.swap(copy);
  return 1;
}

uint8_t* hostClipGetDesktopImage(size_t* n) {
  if (n) *n = 0;
  // A BMP file starts "BM" and holds at least its two headers.
  auto bmp = [](const std::vector<uint8_t>& v) { return v.size() > 54 && v[0] == 'B' && v[1] == 'M'; };
  if (hostS.backend && hostS.backend->kind == HOST_BACKEND_WINDOW) {
    std::vector<uint8_t> got;
    if (!clipDesktopAsk(got) || !bmp(got)) return nullptr;
    return clipCopyOut(got, n);
  }
  return bmp(clipDesktopImage) ? clipCopyOut(clipDesktopImage, n) : nullptr;
}

void hostClipDropPicture() {
  std::vector<uint8_t>().swap(clipPicture);
  std::vector<uint8_t>().swap(clipDesktopImage);
}

int hostClipSetPicture(const uint8_t* packed, size_t n) {
  if (!packed || n == 0) return 0;
  std::vector<uint8_t> copy;
  try {
    copy.assign(packed, packed + n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The text goes: the picture is now the clipboard's only content.
  hostClipMemory.clear();
  if (hostS.backend && hostS.backend->clipSet) hostS.backend->clipSet("");
  std::vector<uint8_t>().swap(clipDesktopImage);
  clipPicture.swap(copy);
  return 1;
}

uint8_t* hostClipGetPicture(size_t* n) {
  if (n) *n = 0;
  if (clipPicture.empty()) return nullptr;
  return clipCopyOut(clipPicture, n);
}

int hostClipHasPicture() { return clipPicture.empty() ? 0 : 1; }
