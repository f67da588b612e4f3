// api.save over a real save system on a temporary folder and a real player manager, stepped frame
// by frame: request options and their errors, refusals and failures reaching the right callbacks,
// "prk_auto" operations reaching the autosave callbacks first, listings, token queries and order,
// autosaves under suspension controls.
#include "application/players/LuaPlayer.h"
#include "application/players/PlayerManager.h"
#include "data/save/SaveSystemFixture.h"
#include "data/serialisation/WorldSaveRequests.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManagerFixture.h"
#include "script/host/binding/ScriptAPIs.h"
#include "script/host/binding/ScriptContext.h"
#include "scripting/engine/SaveAPI.h"
#include "scripting/engine/ScriptApplicationStub.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace
{
using SaveAPI = Kestro::LuaScript::API::Save;

class SavesApp final : public ScriptApplicationStub
{
public:
    PlayerManager* GetPlayerManager() override { return &players; }
    SaveSystem* GetSaveSystem() override { return saves; }
    PlayerManager players;
    SaveSystem* saves = nullptr;
};

class SaveSet final : public ScriptAPIs
{
public:
    void Attach(ScriptAPIOwner* owner) override
    {
        ScriptAPIs::Attach(owner);
        AddModule("save", &save);
    }
    SaveAPI save;
};

// Every finished request as the save system reports it.
class RequestLog final : public SaveOperationListener
{
public:
    void OnOperationFailed(int32_t, int32_t error, const SaveSystemRequest& r) override { requests.push_back({r, error}); }
    void OnOperationSucceeded(int32_t, const SaveSystemRequest& r) override { requests.push_back({r, 0}); }
    struct Entry
    {
        SaveSystemRequest request;
        int32_t error;
    };
    std::vector<Entry> requests;
};

class SaveScripts : public LuaManagerTest
{
protected:
    void SetUp() override
    {
        // The file layer first, so the script manager's start finds it mounted on the folder.
        char folder[] = "/tmp/kestro_savescripts_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        native = folder;
        mounts = new TempMountConfig(native);
        fFileIO::Initialise(mounts);
        LuaManagerTest::SetUp();
        owner = app.players.RequestSignInGameOwner(0);
        saves = new SaveSystem(&host, nullptr, &files);
        saves->SetClock(&Now);
        saves->RegisterHandler(2, &park);
        saves->RegisterHandler(3, &park);
        saves->AddListener(&log);
        files.players->OnUserAdded(owner.Get());
        app.saves = saves;
        set = new SaveSet();
        set->Attach(&app);
        set->AttachToState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
        ASSERT_EQ(Run("s = api.save\nplayers = {}\nseen = {}\n"
                      "function note(tag) return function(t) seen[#seen + 1] = tag .. ':' .. t.requesttype ..\n"
                      "  ':' .. tostring(t.exception) end end\n"),
                  "");
        PushOwner();
    }
    void TearDown() override
    {
        if (set)
        {
            set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
            set->Detach();
            delete set;
        }
        delete saves;
        LuaManagerTest::TearDown();
        fFileIO::Shutdown();
        delete mounts;
        ASSERT_EQ(std::system(("rm -rf '" + native + "'").c_str()), 0);
    }
    void PushOwner()
    {
        LuaPlayer::Push(L, owner.Get());
        Kestro::Lua::lua_setglobal(L, "owner");
    }
    // Frames of the save system until `done` (a script expression) holds; false when it never does.
    bool StepUntil(const char* done, int frames = 30, float step = 0.0f)
    {
        for (int i = 0; i < frames; ++i)
        {
            if (Value(done) == "true")
                return true;
            saves->Update(step);
        }
        return Value(done) == "true";
    }
    // An expression's value as text.
    std::string Value(const char* expression)
    {
        const std::string code = std::string("return ") + expression;
        if (Kestro::Lua::luaL_loadbufferx(L, code.c_str(), code.size(), "=value", nullptr) ||
            Kestro::Lua::lua_pcall(L, 0, 1, 0))
        {
            std::string e = Kestro::Lua::lua_tostring(L, -1);
            Kestro::Lua::lua_pop(L, 1);
            return "error: " + e;
        }
        Kestro::Lua::luaL_tolstring(L, -1, nullptr);
        std::string out = Kestro::Lua::lua_tostring(L, -1);
        Kestro::Lua::lua_pop(L, 2);
        return out;
    }
    // The error text of a call, past the position prefix.
    std::string ErrorOf(const char* code)
    {
        const std::string e = Run(code);
        const auto at = e.find(": ");
        return at == std::string::npos ? e : e.substr(at + 2);
    }
    static double Now() { return 1000.0; }

    SavesApp app;
    PlayerHandle owner;
    std::string native;
    TempMountConfig* mounts = nullptr;
    TestApplication files;
    TestHost host;
    TestHandler park{"park", "the park"};
    RequestLog log;
    SaveSystem* saves = nullptr;
    SaveSet* set = nullptr;
};
} // namespace

TEST_F(SaveScripts, RequestOptionsGiveTheirFlagsAndArgumentErrorsTheirTexts)
{
    ASSERT_EQ(Run("ok, h = s.RequestSave(owner, {type = 'park', customname = 'Flags', userdata = 7.0, warnonoverwrite = false,\n"
                  "  ignoreexisting = 0, checkin = false, unique = true, LOCATION = 'Local', [5] = 'ignored'})\n"
                  "assert(ok and h ~= nil)"),
              "");
    ASSERT_TRUE(StepUntil("not s.IsBusy()"));
    ASSERT_EQ(log.requests.size(), 1u);
    const SaveSystemRequest& r = log.requests[0].request;
    EXPECT_EQ(r.flags & ~uint32_t(SaveFlagNewDescriptor), uint32_t(SaveFlagWarnOnOverwrite | SaveFlagIgnoreExisting | SaveFlagUnique));
    EXPECT_EQ(r.userData, 7);
    EXPECT_EQ(r.saveType, 2);
    EXPECT_STREQ(r.customName.CStr(), "Flags");
    EXPECT_EQ(r.user.Get(), static_cast<SaveUser*>(owner.Get()));

    // Without a type the save system answers; nothing raises.
    EXPECT_EQ(Run("local ok, e = s.RequestSave(owner)\nassert(ok == false and e == 'NoSuchSaveType', e)"), "");

    ASSERT_EQ(Run("tokens = select(3, s.GetExistingSaves(owner, 'park'))"), "");
    ASSERT_TRUE(StepUntil("select(2, s.GetExistingSaves(owner, 'park'))"));
    ASSERT_EQ(Run("token = select(3, s.GetExistingSaves(owner, 'park'))[1]\nassert(s.IsSaveToken(token))"), "");
    const struct
    {
        const char* call;
        const char* error;
    } errors[] = {
        {"s.RequestSave(42)", "Save::RequestSave - Argument player or save (1) must be either a player or an existing save."},
        {"s.RequestSave()", "Save::RequestSave - Argument player or save (1) must be either a player or an existing save."},
        {"s.RequestSave(owner, {customname = 3})",
         "Save::RequestSave - Argument customname field (2) must be a valid save name, either as a string or a lua string token."},
        {"s.RequestSave(owner, {type = 'Park'})",
         "Save::RequestSave - Argument type field (2) must be a valid save type registered with the save system."},
        {"s.RequestSave(owner, {oncomplete = true})",
         "Save::RequestSave - Argument oncomplete field (2) must be a function to call on operation completion."},
        {"s.RequestLoad(token, {oncomplete = 'f'})",
         "Save::RequestLoad - Argument oncomplete field (2) must be a function to call on operation completion."},
        {"s.RequestSave(owner, {location = 1})",
         "Save::RequestSave - Argument location field (2) must be the name of the location for the save."},
        {"s.RequestSave(owner, {location = 'moon'})", "Save::RequestSave - Argument location field (2) must be a valid location name."},
        {"s.RequestSave(token, {unique = 1})",
         "Save::RequestSave - Argument unique field (2) must be cannot specify a save token and the unique flag."},
        {"s.IsSavingSuspended(owner, 'nope')",
         "Save::IsSavingSuspended - Argument Invalid save type passed to api.save.IsSavingSuspended (2) must be valid save ident."},
        {"s.GetExistingSaves(owner, 'nope')",
         "Save::GetExistingSaves - Argument Invalid save type passed to api.save.GetExistingSaves (2) must be park, player, options."},
        {"s.SetNewAutosave(owner, 'prk_auto', {customname = {}})",
         "Save::SetNewAutosave - Argument customname field (3) must be a valid save name, either as a string or a lua string token."},
        {"s.CreateSaveSuspensionControl():SuspendSave(owner, 'nope')",
         "Kestro::LuaScript::API::LuaSavesuspensionControl::SuspendSave - Argument _type (2) must be a valid SaveTypeID."},
        {"s.CreateSaveSuspensionControl():SuspendAutosave(owner, 'park', 'Pause')",
         "Kestro::LuaScript::API::LuaSavesuspensionControl::SuspendAutosave - Argument _suspensionType (3) must be a valid "
         "suspension type string (Allow, Disallow, Wait, Freeze)."},
    };
    for (const auto& e : errors)
        EXPECT_EQ(ErrorOf(e.call), e.error) << e.call;
    EXPECT_FALSE(saves->IsBusy()) << "an argument error requests nothing";
}

TEST_F(SaveScripts, ARefusalCallsOnCompleteBeforeReturningAndNoExceptionCallback)
{
    EXPECT_EQ(Run("assert(s.RegisterExceptionCallback(note('x')) == 1)\n"
                  "local t\n"
                  "local ok, e = s.RequestSave(owner, {oncomplete = function(x) t = x end, userdata = 5})\n"
                  "assert(ok == false and e == 'NoSuchSaveType')\n"
                  "assert(t and t.exception == 'error' and t.operation == nil and t.requesttype == 'Save')\n"
                  "assert(t.userdata == 5 and t.player == owner and s.IsSaveToken(t.save))\n"
                  "assert(#seen == 0)\n"),
              "");
}

TEST_F(SaveScripts, SaveListLoadAndDeleteOverFramesWithTheirCallbackTables)
{
    ASSERT_EQ(Run("ok, handle = s.RequestSave(owner, {type = 'park', customname = 'Mine', userdata = 3,\n"
                  "  oncomplete = function(t) saved = t end})\n"
                  "assert(ok and s.IsBusy())"),
              "");
    ASSERT_TRUE(StepUntil("saved ~= nil"));
    EXPECT_EQ(Run("assert(saved.operation == handle and saved.exception == nil and saved.requesttype == 'Save')\n"
                  "assert(saved.userdata == 3 and saved.player == owner and s.GetSaveCustomName(saved.save) == 'Mine')\n"
                  "assert(s.GetSaveType(saved.save) == 'park' and s.GetSaveUser(saved.save) == owner)\n"),
              "");
    // The first listing starts the enumeration; a later one gives the list.
    EXPECT_EQ(Run("local ok, done, list = s.GetExistingSaves(owner, 'park', {sort = 1, location = 'LOCAL'})\n"
                  "assert(ok == true and done == false and next(list) == nil)"),
              "");
    ASSERT_TRUE(StepUntil("select(2, s.GetExistingSaves(owner, 'park'))"));
    EXPECT_EQ(Run("local ok, done, list = s.GetExistingSaves(owner, 'park')\n"
                  "assert(#list == 1 and s.GetSaveCustomName(list[1]) == 'Mine')\n"
                  "assert(#select(3, s.GetExistingSaves(owner, 'player')) == 0)\n"
                  "local again = select(3, s.GetExistingSaves(owner, 'park'))[1]\n"
                  "assert(again == list[1] and rawequal(again, list[1]) == false, 'one save, two equal tokens')\n"
                  "assert((again < list[1]) == false and (list[1] < 5) == false)\n"
                  "listed = list[1]\n"
                  "local ok2, h2 = s.RequestLoad(listed, {oncomplete = function(t) loaded = t end, descriptiononly = false})\n"
                  "assert(ok2 and h2 ~= handle)\n"),
              "");
    ASSERT_TRUE(StepUntil("loaded ~= nil"));
    EXPECT_EQ(park.loaded, "the park");
    EXPECT_EQ(Run("assert(loaded.requesttype == 'Load' and loaded.exception == nil)\n"
                  "assert(s.RequestDelete(listed, {oncomplete = function(t) deleted = t end}))\n"),
              "");
    ASSERT_TRUE(StepUntil("deleted ~= nil"));
    EXPECT_EQ(Run("assert(deleted.requesttype == 'Delete')"), "");
    // The listing after the delete is empty once enumerated again.
    Run("s.GetExistingSaves(owner, 'park')");
    ASSERT_TRUE(StepUntil("select(2, s.GetExistingSaves(owner, 'park'))"));
    EXPECT_EQ(Value("#select(3, s.GetExistingSaves(owner, 'park'))"), "0");
    // Players the save system has no entry for.
    EXPECT_EQ(Run("local ok, e = s.GetExistingSaves(nil, 'park')\nassert(ok == false and e == 'NoSuchUser')\n"
                  "assert(s.IsDisabled() == true and s.IsDisabled(owner) == false)"),
              "");
}

TEST_F(SaveScripts, AFailureHandledByOnCompleteReachesNoExceptionCallback)
{
    park.saveOk = false;
    EXPECT_EQ(Run("assert(s.RegisterExceptionCallback(note('x1')) == 1 and s.RegisterExceptionCallback(note('x2')) == 2)\n"
                  "s.RequestSave(owner, {type = 'park', customname = 'A', oncomplete = function(t) return 1, true end})\n"
                  "s.RequestSave(owner, {type = 'park', customname = 'B', oncomplete = function(t) return true, nil end})\n"
                  "s.RequestSave(owner, {type = 'park', customname = 'C', oncomplete = function(t) error('oops') end})\n"),
              "");
    ASSERT_TRUE(StepUntil("not s.IsBusy()"));
    // A returns true last: handled. B's last value is nil and C fails: both reach both callbacks.
    EXPECT_EQ(Value("table.concat(seen, ',')"),
              "x1:Save:SaveHandlerFailed,x2:Save:SaveHandlerFailed,x1:Save:SaveHandlerFailed,x2:Save:SaveHandlerFailed");
    EXPECT_EQ(Run("seen = {}\ns.UnregisterExceptionCallback(1)\ns.UnregisterExceptionCallback(7)\n"
                  "s.RequestSave(owner, {type = 'park', customname = 'D'})\n"),
              "");
    ASSERT_TRUE(StepUntil("not s.IsBusy()"));
    EXPECT_EQ(Value("table.concat(seen, ',')"), "x2:Save:SaveHandlerFailed");
}

TEST_F(SaveScripts, PrkAutoOperationsReachTheAutosaveCallbacksFirst)
{
    EXPECT_EQ(Run("assert(s.RegisterAutosaveCallback(note('auto')) == 1)\n"
                  "s.RequestSave(owner, {type = 'prk_auto', customname = 'Q', oncomplete = note('done')})\n"
                  "s.RequestSave(owner, {type = 'park', customname = 'P', oncomplete = note('done')})\n"),
              "");
    ASSERT_TRUE(StepUntil("not s.IsBusy()"));
    EXPECT_EQ(Value("table.concat(seen, ',')"), "auto:Save:nil,done:Save:nil,done:Save:nil");
}

TEST_F(SaveScripts, SuspensionControlsMoveTheAutosaveTimerAsTheirKindSays)
{
    ASSERT_EQ(Run("assert(s.SetNewAutosave(owner, 'prk_auto', {interval = 1, customname = 'Auto', userdata = 9}))\n"
                  "assert(s.SetNewAutosave(owner, 'nope') == false)\n"
                  "assert(s.GetSaveCustomName(s.GetAutosave(owner, 'prk_auto')) == 'Auto')\n"
                  "assert(select('#', s.GetAutosave(owner, 'park')) == 0)\n"
                  "assert(s.GetNumAutosaveSlotsForType('park') == 1)\n"
                  "s.RegisterAutosaveCallback(function(t) autosaves = (autosaves or 0) + 1; lastData = t.userdata end)\n"
                  "control = s.CreateSaveSuspensionControl()\n"
                  "control:SuspendAutosave(owner, 'prk_auto', 'wait')\n"
                  "local ok, e = s.RequestAutosave(owner, 'prk_auto', 1)\nassert(ok == false and e == 'AutosaveSuspended')\n"),
              "");
    // Wait: the timer runs past the interval but nothing is made.
    for (int i = 0; i < 4; ++i)
        saves->Update(0.5f);
    EXPECT_EQ(Value("autosaves"), "nil");
    // Once the control lets go the due autosave is made at the next frame.
    ASSERT_EQ(Run("control:ResumeAutosave()"), "");
    saves->Update(0.0f);
    ASSERT_TRUE(StepUntil("autosaves == 1"));
    EXPECT_EQ(Value("lastData"), "9");
    // Disallow: a due autosave is skipped and its timer starts again.
    ASSERT_EQ(Run("control:SuspendAutosave(nil, 'prk_auto', 'Disallow')"), "");
    for (int i = 0; i < 6; ++i)
        saves->Update(0.4f);
    EXPECT_EQ(Value("autosaves"), "1");
    // Freeze (the default kind for every player and type): the timer stands, so lifting it
    // leaves the autosave as far from due as it was.
    ASSERT_EQ(Run("control:SuspendAutosave()\ns.ResetAutosaveTimer(owner, 'prk_auto')"), "");
    for (int i = 0; i < 6; ++i)
        saves->Update(0.4f);
    ASSERT_EQ(Run("control:ResumeAutosave()"), "");
    saves->Update(0.4f);
    EXPECT_EQ(Value("autosaves"), "1");
    // A forced request ignores the suspension; a dropped control stops suspending once collected.
    ASSERT_EQ(Run("control:SuspendAutosave()\nassert(s.RequestAutosave(owner, 'prk_auto', true))"), "");
    ASSERT_TRUE(StepUntil("autosaves == 2"));
    ASSERT_EQ(Run("control = nil\ncollectgarbage()\ncollectgarbage()\n"
                  "assert(s.RequestAutosave(owner, 'prk_auto'))"),
              "");
    ASSERT_TRUE(StepUntil("autosaves == 3"));
    // Save suspension refuses saves of the player and type, not loads.
    ASSERT_EQ(Run("c2 = s.CreateSaveSuspensionControl()\nc2:SuspendSave(owner, 'park')\n"
                  "assert(s.IsSavingSuspended(owner, 'park') and not s.IsSavingSuspended(owner, 'player'))\n"
                  "local ok, e = s.RequestSave(owner, {type = 'park'})\nassert(ok == false and e == 'SaveSuspended')\n"
                  "c2:ResumeSave()\nassert(not s.IsSavingSuspended(owner, 'park'))\n"),
              "");
}

TEST_F(SaveScripts, TokensSortByModifiedTimeIgnoringTheWeekday)
{
    // Identities of three saves made here, with their times; the weekday disagrees with the order.
    auto make = [&](const char* name, int64_t year, int32_t month, uint8_t day, int32_t weekday, uint8_t hour) {
        fCalendarTime t;
        t.year = year;
        t.month = month;
        t.dayOfMonth = day;
        t.weekday = weekday;
        t.hour = hour;
        LuaSaveRequest identity;
        identity.descriptor = SaveDescHandle::Make(new SaveDesc_File(nullptr, fStringA(name), t, fStringA(name)));
        identity.user = SaveUserRef(owner.Get());
        identity.saveType = 2;
        identity.customName = fStringA(name);
        Kestro::LuaScript::API::SaveValues::PushToken(L, identity);
        Kestro::Lua::lua_setglobal(L, name);
    };
    make("mid", 2026, 0, 5, 6, 12);
    make("old", 2025, 11, 31, 0, 23);
    make("new", 2026, 0, 5, 0, 13);
    EXPECT_EQ(Run("local function names(t) local out = {} for i, v in ipairs(t) do out[i] = s.GetSaveCustomName(v) end\n"
                  "  return table.concat(out, ',') end\n"
                  "assert(names(s.CombineAndSortSaveTokens(1, {mid, old}, {new, 5})) == 'new,mid,old')\n"
                  "assert(names(s.CombineAndSortSaveTokens(2, {mid, old, new})) == 'old,mid,new')\n"
                  "assert(names(s.CombineAndSortSaveTokens(7, {new}, {new})) == 'new,new')\n"
                  "local t = s.GetModifiedTimeAsTable(mid)\n"
                  "assert(t.year == 2026 and t.month == 1 and t.day == 5 and t.weekday == 7 and t.hour == 12)\n"
                  "assert(mid ~= old and ((mid < old) ~= (old < mid)))\n"),
              "");
    // A token whose save type is none gives no result at all.
    LuaSaveRequest none;
    Kestro::LuaScript::API::SaveValues::PushToken(L, none);
    Kestro::Lua::lua_setglobal(L, "none");
    EXPECT_EQ(Run("assert(select('#', s.GetSaveType(none)) == 0 and s.GetSaveCustomName(none) == '')"), "");
}

// Several saves listed through GetExistingSaves: sort 1 gives them most recent first and sort 2
// oldest first by their files' times, the weekday taking no part (a Sunday before the Monday after
// it, a December before the January after it); sort 3 or a sort given as text leaves them in the
// save system's own order, that of a listing without sort.
TEST_F(SaveScripts, ExistingSavesComeInTimeOrderForSortsOneAndTwoAndInTheSystemsOrderOtherwise)
{
    struct Made
    {
        const char* name;
        time_t written;  // UTC
    };
    const Made made[] = {
        {"Alpha", 1767603600},    // Monday 2026-01-05 09:00:00
        {"Charlie", 1767225599},  // Wednesday 2025-12-31 23:59:59
        {"Delta", 1767603630},    // Monday 2026-01-05 09:00:30
        {"Bravo", 1767528000},    // Sunday 2026-01-04 12:00:00
    };
    for (const Made& m : made)
    {
        const std::string code = std::string("done = false\n"
                                             "assert(s.RequestSave(owner, {type = 'park', customname = '") +
                                 m.name +
                                 "', oncomplete = function(t) done = t.exception == nil end}))";
        ASSERT_EQ(Run(code.c_str()), "") << m.name;
        ASSERT_TRUE(StepUntil("done")) << m.name;
    }
    // Each save's files get its time; the listing reads the latest of them.
    int stamped = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(native))
    {
        if (!entry.is_directory())
            continue;
        const std::string folder = entry.path().filename().string();
        for (const Made& m : made)
        {
            const std::string suffix = std::string("-") + m.name;
            if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix))
                continue;
            for (const auto& file : std::filesystem::directory_iterator(entry.path()))
            {
                const timespec times[2] = {{m.written, 0}, {m.written, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, file.path().c_str(), times, 0), 0);
            }
            ++stamped;
        }
    }
    ASSERT_EQ(stamped, 4);
    ASSERT_EQ(Run("s.GetExistingSaves(owner, 'park')"), "");
    ASSERT_TRUE(StepUntil("select(2, s.GetExistingSaves(owner, 'park'))"));
    EXPECT_EQ(Run("local function names(sort)\n"
                  "  local ok, done, list = s.GetExistingSaves(owner, 'park', {sort = sort})\n"
                  "  assert(ok and done)\n"
                  "  local out = {}\n"
                  "  for i, token in ipairs(list) do out[i] = s.GetSaveCustomName(token) end\n"
                  "  return table.concat(out, ',')\n"
                  "end\n"
                  "local unsorted = names(nil)\n"
                  "local got = {}\n"
                  "for name in unsorted:gmatch('[^,]+') do got[#got + 1] = name end\n"
                  "table.sort(got)\n"
                  "assert(table.concat(got, ',') == 'Alpha,Bravo,Charlie,Delta', unsorted)\n"
                  "assert(names(1) == 'Delta,Alpha,Bravo,Charlie', names(1))\n"
                  "assert(names(2) == 'Charlie,Bravo,Alpha,Delta', names(2))\n"
                  "assert(names(3) == unsorted and names('1') == unsorted and names(0) == unsorted)\n"
                  "local bravo = select(3, s.GetExistingSaves(owner, 'park', {sort = 2}))[2]\n"
                  "local t = s.GetModifiedTimeAsTable(bravo)\n"
                  "assert(t.year == 2026 and t.month == 1 and t.day == 4 and t.weekday == 7 and t.hour == 12)\n"),
              "");
}

// A control a script still holds when the save class and its save system go: the class takes it
// out of the save system's list first, so collecting it later touches nothing that is gone.
TEST_F(SaveScripts, AControlOutlivingTheSaveSystemLeavesItFirst)
{
    ASSERT_EQ(Run("kept = s.CreateSaveSuspensionControl()\nkept:SuspendSave()\n"
                  "assert(s.IsSavingSuspended(owner, 'park'))"),
              "");
    EXPECT_EQ(saves->GetSuspensionSources().Count(), 1u);
    set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    set->Detach();
    delete set;
    set = nullptr;
    EXPECT_EQ(saves->GetSuspensionSources().Count(), 0u);
    delete saves;
    saves = nullptr;
    // The control's methods still answer; its collection releases it without the save system.
    EXPECT_EQ(Run("kept:ResumeSave()\nkept:SuspendAutosave()\nkept = nil\ncollectgarbage()\ncollectgarbage()"), "");
}

namespace
{
// A handler that only keeps the serialisation target the save system hands it.
class TargetHandler final : public SaveHandler
{
public:
    int64_t GetPreparedSize(const SaveSystemRequest&) override { return 0; }
    bool HasPreparedData(const SaveSystemRequest&) override { return false; }
    const char* GetName() override { return "target"; }
    uint32_t GetVersion() override { return 1; }
    bool OnDataMissing(SaveUser*, const SaveSystemRequest&) override { return true; }
    bool WantsToSave(SaveUser*, const SaveSystemRequest&) override { return false; }
    bool WantsToLoad(SaveUser*, const SaveSystemRequest&) override { return false; }
    bool Save(SaveUser*, const SaveSystemRequest&, fBinaryStream&) override { return true; }
    int32_t Load(SaveUser*, const SaveSystemRequest&, uint32_t, fBinaryStream&) override { return 0; }
    void SetTargetWorldSerialisation(Serialisation::WorldSaveRequests* target) override { this->target = target; }
    Serialisation::WorldSaveRequests* target = nullptr;
};

// A world's services as the set's context: the world itself and its save requests, by type id.
class WorldContext final : public ScriptContext
{
public:
    void* FindService(uint32_t typeId) override
    {
        if (typeId == World::kServiceTypeId)
            return &world;
        return typeId == Serialisation::WorldSaveRequests::ServiceTypeId() ? &requests : nullptr;
    }
    char world = 0, requests = 0;
};
} // namespace

// The save system is pointed at the active world's serialisation service; when that world is
// destroyed it is pointed at none, so an operation finishing later cannot reach the gone service.
TEST_F(SaveScripts, TheWorldSerialisationTargetGoesWithItsWorld)
{
    TargetHandler handler;
    saves->RegisterHandler(1, &handler);
    WorldContext park, other;
    set->SetContext(&park);
    ASSERT_EQ(Run("s.SetTargetWorldSerialisation()"), "");
    EXPECT_EQ(static_cast<void*>(handler.target), &park.requests);
    set->NotifyWorldDestroyed(&other.world, World::kServiceTypeId);
    EXPECT_EQ(static_cast<void*>(handler.target), &park.requests) << "another world's end changes nothing";
    set->NotifyWorldDestroyed(&park.world, World::kServiceTypeId);
    EXPECT_EQ(handler.target, nullptr);
    // Set again and left by the class (its set goes first): the save system keeps no target.
    set->SetContext(&other);
    ASSERT_EQ(Run("s.SetTargetWorldSerialisation()"), "");
    EXPECT_EQ(static_cast<void*>(handler.target), &other.requests);
    set->DetachFromState(LuaStateHandle(Kestro::LuaManager::MainStateHolder()));
    set->Detach();
    delete set;
    set = nullptr;
    EXPECT_EQ(handler.target, nullptr);
}
