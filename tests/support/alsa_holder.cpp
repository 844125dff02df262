// Another program that holds an ALSA playback device: it opens the device it is given and
// keeps it until it is ended. It says "held" once it holds it, or why it could not.
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kv_alsa_holder DEVICE\n");
        return 2;
    }
    snd_pcm_t* pcm = nullptr;
    if (const int e = snd_pcm_open(&pcm, argv[1], SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); e < 0) {
        std::printf("failed: %s\n", snd_strerror(e));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;) ::pause();
}
