// The scene's JSON document (docs/scene.md): read strictly, so that a misspelt field or a value
// of the wrong kind is an error naming the source and the field rather than a default taken in
// silence.
#include "synthesis/Scene.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <set>

namespace
{
using TJson = nlohmann::json;

// Where in the document a value is: the source (from 0, or -1 for the document itself) and
// the field as a dotted path.
struct TPlace
{
    int iSource = -1;
    std::string sourceName;
    std::string field;

    // Gives a new place and leaves this one unchanged, so a caller can go on using its own. "from"
    // asked of the place "motion" gives "motion.from"; asked of a place with no field yet it gives
    // "from" alone.
    TPlace Field(const std::string& name) const
    {
        return {iSource, sourceName, field.empty() ? name : field + "." + name};
    }
};

// Throws with the place's parts kept apart, which lets ReadSceneFile build the message again with
// the file's name. It never returns, so callers need no else after a test that failed.
[[noreturn]] void Fail(const TPlace& place, const std::string& detail)
{
    throw TSceneError(TSceneError::skValue, place.iSource, place.sourceName, place.field, detail);
}

// Every field of the object must be one of the names given.
void RequireKnownFields(const TJson& object, const TPlace& place,
                        std::initializer_list<const char*> names)
{
    // The caller has to know that the value is an object before it comes here; the first unknown
    // key ends the reading.
    for (const auto& item : object.items())
    {
        bool bKnown = false;
        for (const char* name : names)
            bKnown = bKnown || item.key() == name;
        if (!bKnown)
        {
            std::string known;
            for (const char* name : names)
                known += std::string(known.empty() ? "" : ", ") + name;
            Fail(place.Field(item.key()), "is not a field here (the fields are " + known + ")");
        }
    }
}

double NumberAt(const TJson& value, const TPlace& place)
{
    // Whole numbers and fractions both pass. Without this test a string would make get throw the
    // library's own exception, which names neither source nor field.
    if (!value.is_number())
        Fail(place, "expects a number");
    return value.get<double>();
}

bool BoolAt(const TJson& value, const TPlace& place)
{
    if (!value.is_boolean())
        Fail(place, "expects true or false");
    return value.get<bool>();
}

std::string StringAt(const TJson& value, const TPlace& place)
{
    if (!value.is_string())
        Fail(place, "expects a string");
    return value.get<std::string>();
}

// An array of exactly iCount numbers.
std::vector<double> NumbersAt(const TJson& value, const TPlace& place, std::size_t iCount)
{
    const std::string expected = "expects an array of " + std::to_string(iCount) + " numbers";
    // The size counts elements of any kind, so each one's type is still tested below; a wrong
    // element gives the same message as a wrong length.
    if (!value.is_array() || value.size() != iCount)
        Fail(place, expected);
    std::vector<double> numbers;
    for (const TJson& element : value)
    {
        if (!element.is_number())
            Fail(place, expected);
        numbers.push_back(element.get<double>());
    }
    return numbers;
}

// A point [x, y] in metres.
void PointAt(const TJson& motion, const char* name, const TPlace& place, double& dX, double& dY)
{
    // A point left out keeps the values that the route already has. The test is also needed
    // because reading an absent key of a const object with [] is undefined.
    if (!motion.contains(name))
        return;
    const std::vector<double> point = NumbersAt(motion[name], place.Field(name), 2);
    dX = point[0];
    dY = point[1];
}

// A path's points, [x, y] each, or [x, y, t] each for a timed path.
void PathAt(const TJson& motion, const TPlace& place, TPathSettings& path)
{
    // Without points the path stays as it was, and CheckScene judges it later through CheckPath.
    if (!motion.contains("points"))
        return;
    const TJson& points = motion["points"];
    const TPlace at = place.Field("points");
    if (!points.is_array() || points.empty())
        Fail(at, "expects an array of points, [x, y] or [x, y, t] each");
    // The first point decides the form for all of them. One that is not an array counts as size 0,
    // which the next test refuses.
    const std::size_t iSize = points[0].is_array() ? points[0].size() : 0;
    if (iSize != 2 && iSize != 3)
        Fail(at, "expects an array of points, [x, y] or [x, y, t] each");
    // Filled aside and moved into the path at the end, so the path's former points are replaced
    // rather than added to.
    TPathSettings read;
    read.bTimed = iSize == 3;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        // The index counts from 0, unlike the source's number in a message: the third point is
        // "motion.points[2]".
        const TPlace point{at.iSource, at.sourceName, at.field + "[" + std::to_string(i) + "]"};
        if (!points[i].is_array() || points[i].size() != iSize)
            Fail(point, read.bTimed ? "expects [x, y, t], as the first point has a time"
                                    : "expects [x, y], as the first point has no time");
        const std::vector<double> values = NumbersAt(points[i], point, iSize);
        read.points.push_back({values[0], values[1], read.bTimed ? values[2] : 0.0});
    }
    // The fresh settings know nothing of "smooth", which ReadMotion has already put into the path,
    // so it is carried over before the path is overwritten.
    read.bSmooth = path.bSmooth;
    path = std::move(read);
}

void ReadMotion(const TJson& motion, const TPlace& place, TSceneSource& source)
{
    if (!motion.is_object())
        Fail(place, "expects an object with a \"type\"");
    if (!motion.contains("type"))
        Fail(place.Field("type"), "is missing (line, circle, path or manual)");
    const std::string type = StringAt(motion["type"], place.Field("type"));
    TRouteSettings& route = source.route;
    if (type == "line")
    {
        // Each type has its own list of fields, so an "rpm" given to a line is refused here rather
        // than ignored.
        RequireKnownFields(motion, place, {"type", "from", "to"});
        route.ePage = rpLine;
        PointAt(motion, "from", place, route.dFromX, route.dFromY);
        PointAt(motion, "to", place, route.dToX, route.dToY);
    }
    else if (type == "circle")
    {
        RequireKnownFields(motion, place, {"type", "centre", "start", "rpm"});
        route.ePage = rpCircle;
        PointAt(motion, "centre", place, route.dCentreX, route.dCentreY);
        PointAt(motion, "start", place, route.dStartX, route.dStartY);
        if (motion.contains("rpm"))
            route.dRpm = NumberAt(motion["rpm"], place.Field("rpm"));
    }
    else if (type == "path")
    {
        RequireKnownFields(motion, place, {"type", "points", "smooth"});
        route.ePage = rpPath;
        if (motion.contains("smooth"))
            route.path.bSmooth = BoolAt(motion["smooth"], place.Field("smooth"));
        PathAt(motion, place, route.path);
    }
    else if (type == "manual")
    {
        RequireKnownFields(motion, place, {"type", "delays"});
        // ReadSource looks at this flag afterwards, to decide on "both" as a channel and on the
        // fields that only a route has.
        source.bManual = true;
        // Left out, the curve keeps its ManualPointCount zeros; given, it must have exactly that
        // many numbers.
        if (motion.contains("delays"))
            source.delays = NumbersAt(motion["delays"], place.Field("delays"), ManualPointCount);
    }
    else
        Fail(place.Field("type"),
             "\"" + type + "\" is not a motion (line, circle, path or manual)");
}

// The fields of a route's receivers, which the manual motion does not read.
constexpr const char* RoutedFields[] = {"base", "min_dist", "fade", "direction", "angle"};

TSceneSource ReadSource(const TJson& value, int iSource, const std::string& folder)
{
    TPlace place{iSource, {}, {}};
    if (!value.is_object())
        Fail(place, "expects an object");
    // The name first, so that every later message carries it.
    if (value.contains("name"))
        place.sourceName = StringAt(value["name"], place.Field("name"));
    RequireKnownFields(value, place,
                       {"name", "sound", "channel", "motion", "base", "min_dist", "fade",
                        "direction", "angle", "gain_db", "invert"});
    TSceneSource source;
    source.name = place.sourceName;

    if (!value.contains("sound"))
        Fail(place.Field("sound"), "is missing (a sound file's name)");
    source.file = StringAt(value["sound"], place.Field("sound"));
    // Must come before the folder is put in front: a folder joined with an empty name is no longer
    // empty, and CheckScene would take it for a file.
    if (source.file.empty())
        Fail(place.Field("sound"), "is empty");
    // With the folder "scenes", "bell.wav" becomes that name inside "scenes", while an absolute
    // name stays as it is. Whether the file exists is not asked.
    const std::filesystem::path file(source.file);
    if (file.is_relative() && !folder.empty())
        source.file = (std::filesystem::path(folder) / file).string();

    // Read before the channel and the receivers' fields, whose rules depend on whether the motion
    // is manual.
    if (value.contains("motion"))
        ReadMotion(value["motion"], place.Field("motion"), source);
    if (value.contains("channel"))
    {
        const std::string channel = StringAt(value["channel"], place.Field("channel"));
        if (channel == "left")
            source.eChannel = scLeft;
        else if (channel == "right")
            source.eChannel = scRight;
        else if (channel == "both" && source.bManual)
            source.eChannel = scBoth;
        else if (channel == "both")
            Fail(place.Field("channel"), "\"both\" is for the manual motion; a route renders "
                                         "\"left\" or \"right\"");
        else
            Fail(place.Field("channel"), "\"" + channel + "\" is not a channel (left, right" +
                                             (source.bManual ? ", both)" : ")"));
    }

    TRoutedSettings& settings = source.settings;
    // Being present is enough for an error, whatever the value, so this runs before any of these
    // fields is read.
    for (const char* name : RoutedFields)
        if (source.bManual && value.contains(name))
            Fail(place.Field(name), "does not apply to the manual motion");
    if (value.contains("base"))
        settings.dBaseCm = NumberAt(value["base"], place.Field("base"));
    if (value.contains("min_dist"))
    {
        settings.dMinDistCm = NumberAt(value["min_dist"], place.Field("min_dist"));
        if (!(settings.dMinDistCm > 0))
            Fail(place.Field("min_dist"), "a number of cm above 0");
    }
    if (value.contains("fade"))
        settings.bFading = BoolAt(value["fade"], place.Field("fade"));
    if (value.contains("direction"))
        settings.bDirection = BoolAt(value["direction"], place.Field("direction"));
    if (value.contains("angle"))
        settings.dAngleDeg = NumberAt(value["angle"], place.Field("angle"));

    if (value.contains("gain_db"))
    {
        const TPlace at = place.Field("gain_db");
        const std::string range =
            "expects a whole number of dB from -" + std::to_string(TMixer::MaxPosition) + " to 0";
        // Read as a double so that a fraction is seen and refused, not cut off: for -6.5 floor
        // gives -7, which differs. -6.0 passes as -6. The range is tested before the cast, so the
        // int can hold the value.
        const double dGain = NumberAt(value["gain_db"], at);
        if (dGain != std::floor(dGain) || dGain < -TMixer::MaxPosition || dGain > 0)
            Fail(at, range);
        source.iGainDb = static_cast<int>(dGain);
    }
    if (value.contains("invert"))
        source.bInvert = BoolAt(value["invert"], place.Field("invert"));
    return source;
}

// Parses the text, refusing a field given twice in one object (the parser itself would keep
// the last in silence). Names the source a repeated field belongs to when it is in one.
TJson ParseStrictly(std::string_view text)
{
    // The keys met in each open object, and the sources begun so far.
    std::vector<std::set<std::string>> openObjects;
    int iSources = 0;
    // True from the document's own "sources" key until its next key at that level.
    bool bInSources = false;
    const auto callback = [&](int iDepth, TJson::parse_event_t event, TJson& parsed)
    {
        switch (event)
        {
        case TJson::parse_event_t::object_start:
            openObjects.emplace_back();
            // Depth 0 is the document, 1 the sources array, and 2 an object directly in it, so a
            // motion object at depth 3 does not count as a source.
            if (bInSources && iDepth == 2)
                ++iSources;
            break;
        case TJson::parse_event_t::object_end:
            openObjects.pop_back();
            break;
        case TJson::parse_event_t::key:
        {
            const std::string key = parsed.get<std::string>();
            if (iDepth == 1)
                bInSources = key == "sources";
            // insert tells whether the key was new to the innermost open object; the same key in
            // another object is no repeat.
            if (!openObjects.back().insert(key).second)
            {
                TPlace place;
                // A source's own keys are at depth 3 and its motion's at 4. The name is left empty
                // and the field is the bare key, "rpm" rather than "motion.rpm".
                if (bInSources && iDepth > 2)
                    place.iSource = iSources - 1;
                place.field = key;
                Fail(place, "is given twice");
            }
            break;
        }
        default:
            break;
        }
        // True keeps the value; false would make the parser drop it from the result.
        return true;
    };
    try
    {
        // A TSceneError thrown by the callback passes through the parser and the handler below,
        // which takes parse errors alone.
        return TJson::parse(text.begin(), text.end(), callback);
    }
    catch (const TJson::parse_error& error)
    {
        // nlohmann's text after its own tag: "parse error at line 3, column 7: ...".
        std::string detail = error.what();
        const std::size_t iTag = detail.find("] ");
        if (iTag != std::string::npos)
            detail.erase(0, iTag + 2);
        throw TSceneError(TSceneError::skValue, -1, {}, {}, detail);
    }
}
} // namespace

TScene ReadSceneJson(std::string_view text, const std::string& folder)
{
    const TJson document = ParseStrictly(text);
    const TPlace top;
    if (!document.is_object())
        Fail(top, "a scene is an object with \"sources\"");
    RequireKnownFields(document, top, {"sources"});
    if (!document.contains("sources"))
        Fail(top.Field("sources"), "is missing");
    const TJson& sources = document["sources"];
    if (!sources.is_array())
        Fail(top.Field("sources"), "expects an array of sources");
    TScene scene;
    for (std::size_t i = 0; i < sources.size(); ++i)
        scene.sources.push_back(ReadSource(sources[i], static_cast<int>(i), folder));
    // Catches what reading source by source does not: an empty array, more sources than slots, or
    // a path that CheckPath refuses.
    CheckScene(scene);
    return scene;
}

TScene ReadSceneFile(const std::string& fileName)
{
    // Outside the try, as the error for an unreadable file already names it and would otherwise
    // name it twice.
    const std::string text = ReadSceneText(fileName);
    // Empty for a bare name such as "scene.json"; sound names then stay relative to the working
    // folder.
    const std::string folder = std::filesystem::path(fileName).parent_path().string();
    try
    {
        return ReadSceneJson(text, folder);
    }
    catch (const TSceneError& error)
    {
        // Built from the bare detail, not from what(), which already holds the source and field
        // and would repeat them.
        throw TSceneError(error.m_eKind, error.m_iSource, error.m_SourceName, error.m_Field,
                          error.m_Detail, fileName);
    }
}
