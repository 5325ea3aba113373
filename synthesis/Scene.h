#pragma once

// A scene: several sources, each moving past the two receivers on its own, rendered one by one
// and summed into one result by the mixer's rule. Each source takes a mixer slot in scene
// order, with its gain and inversion, exactly as the main window's Add puts a result into a
// slot; the result is the mixer's sum at full scale. A scene is built from values (a front end
// fills TScene) or read from its JSON document (docs/scene.md).

#include "base/Progress.h"
#include "signal/Block.h"
#include "sound/SampleBuffer.h"
#include "sound/WaveSound.h"
#include "synthesis/Mixer.h"
#include "synthesis/RenderManual.h"
#include "synthesis/RenderRouted.h"
#include "synthesis/Routers.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Which channels of its sound a source renders. scDefault is the command line's choice: the
// left channel for a route, both channels (as they are) for the manual delays.
enum TSceneChannel
{
    scDefault,
    scLeft,
    scRight,
    scBoth // the manual delays only: left from the first channel, right from the second
};

// One source of a scene. Its sound is either loaded (pSound) or a file to load (file); the
// route's page (route.ePage) says how it moves unless bManual, when the delay curve does.
struct TSceneSource
{
    // Optional; messages name the source by it as well as by its position.
    std::string name;

    // The loaded sound, shared and never changed; when null, the file is loaded at render time.
    std::shared_ptr<const TWaveSound> pSound;
    // A sound file as the readers open it (the JSON reader resolves a relative name against the
    // scene file's folder).
    std::string file;
    TSceneChannel eChannel = scDefault;

    // Moves along route (line, circle, ...) with the receivers' settings, or, when bManual,
    // stays with its right channel held back by the delay curve.
    bool bManual = false;
    TRouteSettings route;
    TRoutedSettings settings;
    // The manual curve: the right receiver's delay behind the left, in centimetres, at
    // ManualPointCount equally spaced moments (all 0 by default, as the command line's).
    std::vector<double> delays = std::vector<double>(ManualPointCount, 0.0);

    // The mixer slot's settings: a gain in whole dB from -MaxPosition to 0 (the slot's track
    // bar at position -iGainDb) and the right channel negated in the sum.
    int iGainDb = 0;
    bool bInvert = false;
};

struct TScene
{
    // One to TMixer::SlotCount sources, in slot order.
    std::vector<TSceneSource> sources;
};

// What was wrong with a scene. The message names the source (its number from 1 and its name,
// when it has one) and the field at fault, for example
//     source 2 ("bell"): motion.from: expects an array of 2 numbers
// or, for the document as a whole, the place (a parse error gives nlohmann's line and column).
class TSceneError : public std::runtime_error
{
public:
    enum TKind
    {
        skValue, // a value or the document's form is wrong
        skFile   // a file cannot be read (the scene's or a sound's)
    };

    // iSource from 0, or -1 for the scene as a whole; field as the document spells it (dotted
    // for a nested one), or empty; file, when given, is the scene file that the message starts
    // with.
    TSceneError(TKind eKind, int iSource, std::string sourceName, std::string field,
                const std::string& detail, std::string file = {});

    TKind m_eKind;
    int m_iSource;
    std::string m_SourceName;
    std::string m_Field;
    std::string m_Detail;
    std::string m_File;
};

// The text of a scene file, a regular file. Throws TSceneError (skFile) naming it and the
// system's reason when it cannot be read.
std::string ReadSceneText(const std::string& fileName);
// Reads a scene from its JSON text. A relative sound file name is resolved against folder
// (empty: left as it is, relative to the working folder). Throws TSceneError for text that is
// not JSON, a missing or misspelt field, a value of the wrong type or out of its range.
// Nothing is loaded.
TScene ReadSceneJson(std::string_view text, const std::string& folder = {});
// The same, reading the file fileName and resolving against its folder; the messages of its
// errors start with the file's name.
TScene ReadSceneFile(const std::string& fileName);

// Throws TSceneError for the first value a renderer cannot take: no sources or more than the
// mixer's slots, a gain out of range, a manual curve of the wrong size, a route or a setting
// that is not finite, a minimum distance not above 0, a channel the motion cannot use, a source
// with neither a sound nor a file. Says nothing of the files themselves.
void CheckScene(const TScene& scene);

// What a scene renders to: the mixer's sum at full scale (none when it is silent), and the sum's
// values before scaling, with the factor that brings them to the 16-bit scale (for the formats
// that keep more than 16 bits: value * dFactor).
struct TSceneResult
{
    TSampleBuffer buffer;
    Block left;
    Block right;
    double dFactor = 1.0;
};

// Checks the scene, renders each source in turn (loading its file then and releasing the sound
// once its result is in its slot), puts the results into a mixer's slots in order with their
// gains and inversions, and takes the sum. Every source must have the same rate (a TSceneError
// names the first that differs). progress hears of the whole work as one pass; the frames are
// spread over iThreads threads (0: one per core). Throws TSceneError and std::bad_alloc.
TSceneResult RenderScene(const TScene& scene, const TProgress& progress = {}, int iThreads = 0);
