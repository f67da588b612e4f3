// The application's option table and its handlers onto the settings record.
#include "application/BaseGameSettings.h"

#include "application/CommandLineOptions.h"
#include "application/CrashHandler.h"

namespace
{
// Carries the application's command-line options into its settings record. ParseCommandLine builds
// the option table and gives each value-storing handler the record as an untyped pointer, which
// SettingsOf turns back into a reference. -fullmemorydump is the exception: it goes straight to
// the crash handler. A handler refuses its value by returning false.
BaseGameSettings& SettingsOf(void* user) { return *static_cast<BaseGameSettings*>(user); }

bool OnTranslation(void* user, int32_t, const fStringA& value)
{
    // Appended rather than replaced, so repeated options keep each file in the order given.
    SettingsOf(user).translationFiles.PushBack(value);
    return true;
}

bool OnSubtitles(void* user, int32_t, uint8_t value)
{
    // Separates an explicit "on" from the default, since subtitlesOn already starts at 1.
    SettingsOf(user).subtitlesGiven = 1;
    SettingsOf(user).subtitlesOn = value;
    return true;
}

bool OnRealtime(void* user, int32_t, uint8_t value)
{
    SettingsOf(user).realtime = value;
    return true;
}

bool OnMaxWorkers(void* user, int32_t, int32_t value)
{
    // A negative limit is refused (the option is then left out with its warning) rather than
    // wrapped into a limit of four billion workers.
    if (value < 0)
        return false;
    // The cast can't change a value that passed the test above. Zero is accepted and handed on to
    // the thread plan.
    SettingsOf(user).workerLimit = static_cast<uint32_t>(value);
    return true;
}

// Takes no value: the option's presence turns the mode on, and no form of it turns the mode off.
bool OnSingleThreaded(void* user, int32_t)
{
    SettingsOf(user).singleThreaded = 1;
    return true;
}

bool OnLocale(void* user, int32_t, const fStringA& value)
{
    // Stored as a plain name; ReadStartSettings turns it into a region id later, or asks the
    // system if it is empty.
    SettingsOf(user).locale = value;
    return true;
}

bool OnLanguage(void* user, int32_t, const fStringA& value)
{
    SettingsOf(user).language = value;
    return true;
}

bool OnFullMemoryDump(void*, int32_t, uint8_t value)
{
    // Without an installed handler this does nothing.
    CrashHandler::SetFullMemoryDump(value != 0);
    return true;
}
} // namespace

bool ParseCommandLine(BaseGameSettings& settings, const fArray<fStringA>& arguments, fStringA* error)
{
    CommandLineOptions options;
    // The handlers write through this pointer while Parse runs, so options accepted before a
    // refused one have already changed the record.
    void* user = &settings;
    options.Add("-translation", "Specifies a translation XML file to load (can specify more than one)",
                new StringOptionHandler(&OnTranslation, user));
    options.Add("-subtitles", "Sets whether subtitles are on or off by default", new BooleanOptionHandler(&OnSubtitles, user));
    options.Add("-realtime", "Specifies if we should maintain realtime time periods. Boolean",
                new BooleanOptionHandler(&OnRealtime, user));
    options.Add("-maxworkers", "Specifies the maximum number of worker threads to create. Unsigned integer",
                new IntegerOptionHandler(&OnMaxWorkers, user));
    options.Add("-singlethreaded", "Specifies singlethreaded mode", new FlagOptionHandler(&OnSingleThreaded, user));
    options.Add("-locale", "Force a specific locale, overriding whatever the system may be set to",
                new StringOptionHandler(&OnLocale, user));
    options.Add("-language", "Force a specific language, overriding whatever the system may be set to",
                new StringOptionHandler(&OnLanguage, user));
    options.Add("-fullmemorydump",
                "Force writing out a dump with full process memory (MiniDumpWithFullMemory) rather than a standard mini "
                "dump (MiniDumpNormal). Boolean",
                new BooleanOptionHandler(&OnFullMemoryDump, user));
    // Stands in when the caller passes no error string, so Parse gets a valid pointer either way.
    fStringA scratch;
    return options.Parse(arguments, error ? error : &scratch);
}
