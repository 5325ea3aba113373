#pragma once

// The libraries sound/ opens by name the first time a command plays or needs a sound file beyond
// 8- and 16-bit WAV (base/SharedLibrary.h): each one's soname and the functions the core calls
// there, one line a function. The tables are made from these lists where they are used
// (sound/Player.cpp, sound/SoundFile.cpp).

// The sonames. CMakeLists.txt reads these lines and stops the configuration when the library it
// compiles against has another soname.
inline constexpr char kPortAudioSoname[] = "libportaudio.so.2";
inline constexpr char kAlsaSoname[] = "libasound.so.2";
inline constexpr char kJackSoname[] = "libjack.so.0";
inline constexpr char kSndfileSoname[] = "libsndfile.so.1";

// The player's sound output.
#define KV_PORTAUDIO_FUNCTIONS(X)                                                                  \
    X(Pa_Initialize)                                                                               \
    X(Pa_Terminate)                                                                                \
    X(Pa_GetErrorText)                                                                             \
    X(Pa_GetLastHostErrorInfo)                                                                     \
    X(Pa_GetDefaultOutputDevice)                                                                   \
    X(Pa_GetDeviceInfo)                                                                            \
    X(Pa_OpenStream)                                                                               \
    X(Pa_SetStreamFinishedCallback)                                                                \
    X(Pa_StartStream)                                                                              \
    X(Pa_AbortStream)                                                                              \
    X(Pa_CloseStream)

// The hooks that keep ALSA's and JACK's messages off stderr while PortAudio probes them.
#define KV_ALSA_FUNCTIONS(X) X(snd_lib_error_set_handler)
#define KV_JACK_FUNCTIONS(X) X(jack_set_error_function) X(jack_set_info_function)

// Reading and writing the sound files beyond 8- and 16-bit WAV.
#define KV_SNDFILE_FUNCTIONS(X)                                                                    \
    X(sf_open_virtual)                                                                             \
    X(sf_close)                                                                                    \
    X(sf_command)                                                                                  \
    X(sf_error)                                                                                    \
    X(sf_strerror)                                                                                 \
    X(sf_readf_double)                                                                             \
    X(sf_readf_int)                                                                                \
    X(sf_writef_float)                                                                             \
    X(sf_writef_int)                                                                               \
    X(sf_writef_short)
