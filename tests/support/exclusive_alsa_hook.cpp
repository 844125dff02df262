// An ALSA hook that makes the device it is set on one that a single program at a time may
// open, as a sound card is: an open while another is alive is refused with EBUSY. The
// device's configuration names the lock file its opens share:
//   hooks.0 { type kv_exclusive hook_args { lock "/path/card.lock" } }
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

int releaseOnClose(snd_pcm_hook_t* hook) {
    ::close(static_cast<int>(reinterpret_cast<long>(snd_pcm_hook_get_private(hook))));
    return 0;
}

}  // namespace

extern "C" {

int _snd_pcm_hook_kv_exclusive_install(snd_pcm_t* pcm, snd_config_t* conf) {
    snd_config_t* entry = nullptr;
    const char* path = nullptr;
    if (!conf || snd_config_search(conf, "lock", &entry) < 0 || snd_config_get_string(entry, &path) < 0) return -EINVAL;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -errno;
    // The lock belongs to this open alone: a second open, in any process, is refused.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        ::close(fd);
        return -EBUSY;
    }
    snd_pcm_hook_t* hook = nullptr;
    const int e = snd_pcm_hook_add(&hook, pcm, SND_PCM_HOOK_TYPE_CLOSE, releaseOnClose, reinterpret_cast<void*>(static_cast<long>(fd)));
    if (e < 0) ::close(fd);
    return e;
}

// ALSA checks that a hook was built against its interface.
SND_DLSYM_BUILD_VERSION(_snd_pcm_hook_kv_exclusive_install, SND_PCM_DLSYM_VERSION)

}  // extern "C"
