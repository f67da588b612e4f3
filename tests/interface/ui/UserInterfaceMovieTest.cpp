// The interface system object on the kit with a test movie, driven from a script: the interface
// manager runs a controller whose GUI module wraps the movie; the wrapper loads it, calls into it
// and closes it; the movie's events reach the script in order through the wrapper's listener;
// the movie's cursor manager object claims the cursor at priority 0 and its claim goes with it.
#include "../../script/host/LuaManagerFixture.h"
#include "core/resource/archive/ArchiveTestSupport.h"
#include "core/tasks/TaskTestSupport.h"
#include "interface/kit/KitLoader.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/MovieResourceType.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/UIMovieDefinition.h"
#include "interface/movies/UISharedObjectStore.h"
#include "interface/ui/CursorManager.h"
#include "interface/ui/LuaUIWrapper.h"
#include "interface/ui/UIKeyboardClaim.h"
#include "interface/ui/UserInterface.h"
#include "interface/kit/KitMovie.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIMovie.h"
#include "kestro/src/core/input/InputControls.h"
#include "kestro/src/core/input/InputTypedCodes.h"
#include "interface/ui/UIDebugScreen.h"
#include "interface/kit/KitValue.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "tools/kestro_archive/InterfaceRecordWriter.h"
#include "tools/kestro_archive/MovieContentWriter.h"

#include <thread>
#include <unistd.h>

using namespace Kestro::UserInterface;

namespace
{
// Connects, sends "Ready" with two values, answers "Ping" with "Pong" and the count of pings, and
// asks the cursor manager object for the "hand" cursor.
const char kButtonMovie[] = "uimovie 1\n"
                            "stage 200 100\n"
                            "rate 30\n"
                            "frames 1\n"
                            "script\n"
                            "core = {managers = {CommunicationManagerFactory = {instance = {}}}}\n"
                            "function core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject() end\n"
                            "kestro = {managers = {CursorManagerFactory = {instance = {}}}}\n"
                            "function kestro.managers.CursorManagerFactory.instance.getCursorManagerObject() end\n"
                            "_root.pings = 0\n"
                            "function _root:onEnterFrame(f)\n"
                            "  if self.comm then return end\n"
                            "  ExternalInterface.call('connect')\n"
                            "  self.comm = core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject()\n"
                            "  if not self.comm then return end\n"
                            "  self.cursor = kestro.managers.CursorManagerFactory.instance.getCursorManagerObject()\n"
                            "  if self.cursor then self.cursor.Request('hand') end\n"
                            "  self.comm.AddListener('Ping', function(n)\n"
                            "    _root.pings = _root.pings + 1\n"
                            "    _root.comm.SendEventToGame('Pong', Array(n, _root.pings))\n"
                            "  end)\n"
                            "  self.comm.SendEventToGame('Ready', Array('first', 2))\n"
                            "  self.comm.SendEventToGame('Ignored', Array(9))\n"
                            "  self.comm.SetReadyForInvokes()\n"
                            "end\n"
                            "endscript\n";

// Stands in for the platform window and keeps the last mode and cursor handed to it, so a test can
// read what the cursor manager decided. The mode stays -1 until the first SetCursorMode call.
class RecordingCursorWindow final : public CursorWindow
{
public:
    void ReleaseClip() override {}
    // Returns false and leaves both outputs unwritten, so a caller has no position to use.
    bool GetCursorPosition(int32_t&, int32_t&) override { return false; }
    void ClipToClient(int32_t, int32_t, int32_t, int32_t) override {}
    void SetCursorMode(int32_t m, uint64_t c) override { mode = m, cursor = c; }
    int32_t mode = -1;
    uint64_t cursor = 0;
};

// Brings up the Lua manager, symbol table, value pool and resource types for each test. The
// interface movie system is not part of this: each test creates and destroys it inside its own
// main task, before TearDown runs.
class UserInterfaceMovies : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        SymbolTable::CreateGlobal();
        LuaManagerSettings settings;
        // Both services and the shell and console it points to are members, so they outlive SetUp
        // and are still there when TearDown shuts the Lua manager down.
        services = {&shell, &console, nullptr};
        settings.services = &services;
        Kestro::LuaManager::Start(0x1000000, settings);
        // Borrowed from the Lua manager, so it must not be used once TearDown has called Shutdown.
        L = Kestro::LuaManager::MainStateHolder()->State();
        ASSERT_TRUE(UIDataValue::CreatePool());
        ASSERT_NE(movies::MovieResourceType::Create(), nullptr);
        TextResourceType::Register();
        definitionType = new BlobType(movies::kUIMovieDefinitionType, movies::kUIMovieDefinitionExtension);
        root = new ResourceContext(1);
    }
    // Takes things down from users to providers: scripts go first, then the archives and their
    // context, then the resource types, and the symbol table that SetUp created first goes last.
    void TearDown() override
    {
        Kestro::LuaManager::Shutdown();
        // Empties the slot before the loop unloads the archives, so the context is not left
        // pointing at an unloaded one.
        root->SetSlot(0, nullptr);
        for (ResourceArchiveHandle* h : handles)
            Unload(h);
        Release(root);
        delete definitionType;
        TextResourceType::Unregister();
        movies::MovieResourceType::Destroy();
        SymbolTable::ReleaseGlobal();
        ArchiveTest::TearDown();
    }
    // Writes an archive holding the movie text and a definition record of the same name, loads it
    // and puts it in slot 0 of root. A second call in one test would take over that slot, while
    // both handles stay listed for unloading.
    void LoadMovie(const char* name, const char* text, std::vector<int32_t> inputKinds = {0})
    {
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        // The length comes from strlen, so the terminating zero is not stored with the movie.
        ArchiveWriter::AddMovieFile(desc, main, name, std::vector<uint8_t>(text, text + std::strlen(text)));
        ArchiveWriter::MovieDefinitionSpec d;
        d.name = name;
        d.group = "HUD";
        d.options = movies::UIMovieDefinitionRecord::kFlagA;
        d.inputKinds = inputKinds;
        // Lists the cursor service by name in the movie's definition; the button movie's script
        // asks for that manager's object on its first frames.
        d.services = {CursorManagerBindingFactoryName()};
        ArchiveWriter::AddMovieDefinition(desc, main, d,
                                          {"Test", movies::kUIMovieDefinitionType, movies::kUIMovieDefinitionExtension, 1});
        desc.parts.push_back(main);
        Write("interface", desc);
        ResourceArchiveHandle* h = Load("interface");
        ASSERT_NE(h, nullptr);
        // Recorded only after the null check, so TearDown has a real handle for each entry.
        handles.push_back(h);
        root->SetSlot(0, h);
    }
    static const char* CursorManagerBindingFactoryName() { return "CursorManager"; }
    // Compiles and runs a chunk and returns its error text, or an empty string on success.
    // Comparing the result with "" therefore prints the Lua message when a script assertion fails.
    std::string Run(const char* code)
    {
        // A compile error skips the call. Either failure leaves one error value on the stack,
        // which the branch pops, so the stack is level again on each path.
        if (Kestro::Lua::luaL_loadbufferx(L, code, std::strlen(code), "=test", nullptr) ||
            Kestro::Lua::lua_pcall(L, 0, 0, 0))
        {
            // Copied into a std::string before the pop, because Lua may collect its own string
            // afterwards. An error value that is neither a string nor a number has no text and
            // becomes "?".
            std::string e = Kestro::Lua::lua_tostring(L, -1) ? Kestro::Lua::lua_tostring(L, -1) : "?";
            Kestro::Lua::lua_pop(L, 1);
            return e;
        }
        return "";
    }
    // Frames of the interface and the script's interface manager until done (a limit of frames,
    // with a moment for the loader threads when a load is under way).
    void FramesUntil(UserInterface& ui, const std::function<bool()>& done, int limit = 40)
    {
        for (int frame = 0; frame < limit && !done(); ++frame)
        {
            ASSERT_EQ(Run("manager:Advance()"), "");
            ui.Frame(1.0f / 30.0f);
            ui.BeginRender();
            ui.EndRender();
            // Without the pause the frames could run out before the loader threads finish. With a
            // load pending on all 40 default frames, the sleeps add up to at least 80 ms.
            if (movies::InterfaceMovieSystem::Get()->Loader()->Kit()->BackgroundLoadCount())
                usleep(2000);
        }
        ASSERT_TRUE(done());
    }

    RecordingConsole console;
    TestShell shell;
    Kestro::Shell::ShellServices services;
    Kestro::Lua::lua_State* L = nullptr;
    BlobType* definitionType = nullptr;
    ResourceContext* root = nullptr;
    // Archives opened by LoadMovie, kept so that TearDown can unload them.
    std::vector<ResourceArchiveHandle*> handles;
};
}  // namespace

// One long scenario whose stages build on each other: the wrapper and movie opened by the first
// script serve the debug page, resize, threading and handler checks, and the second script closes
// them.
TEST_F(UserInterfaceMovies, AScriptControllerRunsAMovieThroughItsWrapper)
{
    // Loaded before the interface system starts, so the definition is already reachable through
    // root when the script asks for the movie.
    LoadMovie("Button", kButtonMovie);
    RunAsMainTask(2, true, [&] {
        movies::InterfaceStartDesc desc;
        desc.contentContext = root;
        ASSERT_NE(movies::InterfaceMovieSystem::Create(desc), nullptr);
        auto* window = new RecordingCursorWindow;
        CursorManager cursors(window);
        // Registers handle 7 under the same name the movie passes to Request, so seeing 7 in the
        // window later shows that the request was resolved by name.
        cursors.AddCursor(SymbolHandle("hand"), 7);
        cursors.Update();
        UserInterface::Params params;
        params.context = root;
        params.cursors = &cursors;
        params.screenWidth = 400;
        params.screenHeight = 200;
        UserInterface* ui = UserInterface::Create(params);
        ASSERT_NE(ui, nullptr);
        ui->Init();
        // The controller module is the script's own: the wrapper's methods copied in.
        ASSERT_EQ(Run(R"(
            local UIWrapper = require('UIWrapper')
            ButtonGUI = {}
            ButtonGUI.__index = ButtonGUI
            for name, method in pairs(UIWrapper) do
                if type(method) == 'function' and name ~= 'new' and name:sub(1, 2) ~= '__' then ButtonGUI[name] = method end
            end
            function ButtonGUI.new(module, env)
                local self = UIWrapper.new(nil, module, 'Button', env)
                self.events = self:GetEventListener('Ready', 'Pong')
                return self
            end
            package.preload['UI.Controllers.ButtonGUI'] = function() return ButtonGUI end
            log = {}
            controller = {
                Init = function(self, env) self.gui = env.uiManager:GetGUIWrapper('Button', 'Button'); self.gui:Load() end,
                OnGUIWrapperOpen = function(self, wrapper) log[#log + 1] = 'open ' .. wrapper:GetMovieName() end,
                OnGUIWrapperClosed = function(self, wrapper) log[#log + 1] = 'closed' end,
                Shutdown = function(self) self.env = nil end,
            }
            manager = require('UIManager').new()
            manager:Init({ controller })
            gui = controller.gui
            assert(log[1] == 'open Button', tostring(log[1]))
        )"), "");
        ASSERT_EQ(ui->WrapperCount(), 1u);
        LuaUIWrapper* wrapper = nullptr;
        // With exactly one wrapper the callback runs once, so the pointer is that of the script's
        // wrapper.
        ui->ForEachWrapper([&](LuaUIWrapper* w) { wrapper = w; });
        // The listener is checked for null before its count is read. One queued event means
        // 'Ready' has arrived; 'Ignored' was not among the names given to GetEventListener and
        // does not count.
        FramesUntil(*ui, [&] { return wrapper->IsMovieAdvancing() && wrapper->Listener() && wrapper->Listener()->EventsQueued() >= 1; });
        EXPECT_EQ(cursors.WinningPriority(), 0) << "the movie's request";
        EXPECT_EQ(window->mode, kCursorCustom);
        EXPECT_EQ(window->cursor, 7u);
        // The debug page lists the wrapped movie; its high-water mark holds until the reset line.
        UIDebugScreen* debug = ui->DebugPageScreen();
        ASSERT_NE(debug, nullptr);
        // Static storage lets the lambda below read the value without capturing anything, so it
        // can also convert to a plain function pointer.
        static uint64_t heapBytes = 0;
        debug->SetHeapSource([] { return heapBytes; });
        DebugPage* page = debug->GetPage(0);
        ASSERT_NE(page, nullptr);
        // Holds the returned string in a local while its characters are copied, and turns a null
        // pointer into an empty string so that comparisons stay valid.
        const auto text = [page](uint64_t i) {
            const fStringA t = page->GetLine(i);
            return std::string(t.CStr() ? t.CStr() : "");
        };
        // 3 << 20 is 3145728 bytes, shown as 3.000MB both as the current size and as the mark.
        heapBytes = 3u << 20;
        ASSERT_EQ(page->LineCount(), 12u);
        EXPECT_EQ(text(0), UIDebugScreen::kTitle);
        EXPECT_EQ(text(3), "        3.000MB     3.000MB ");
        // Index 11 is the last of the 12 lines, the row of the only wrapped movie.
        EXPECT_EQ(text(11), "Button                   Yes       Yes            0");
        heapBytes = 1u << 20;
        // Called for its effect, as the dropped result shows: the new heap size is expected in the
        // text read after it.
        page->LineCount();
        EXPECT_EQ(text(3), "        1.000MB     3.000MB ") << "the mark never falls";
        page->OnLineAction(UIDebugScreen::kResetLine, 0);
        page->LineCount();
        EXPECT_EQ(text(3), "        1.000MB     1.000MB ") << "after a reset it restarts from the committed size";
        // Attached to the display it takes the display's size at once, then each resize the
        // display reports is the windows' and movies' next screen, and "ScreenHeight" answers it;
        // once unloaded it no longer follows the display.
        struct Display final : movies::DisplayChangeSource
        {
            // Pointers that the display does not own. The size of this list tells how many
            // registrations are in force.
            std::vector<movies::DisplayChangeListener*> listeners;
            // Differs from the 400 by 200 given in the parameters, so the size read after
            // attaching shows which source it came from.
            uint32_t width = 800, height = 600;
            void AddChangeListener(movies::DisplayChangeListener* l) override { listeners.push_back(l); }
            // Removes each matching entry and does nothing when there is none. A double
            // registration would vanish here unnoticed, which is why the list size is checked
            // right after attaching.
            void RemoveChangeListener(movies::DisplayChangeListener* l) override { std::erase(listeners, l); }
            uint32_t BackBufferWidth() const override { return width; }
            uint32_t BackBufferHeight() const override { return height; }
            void Resize(uint32_t w, uint32_t h)
            {
                // Stored before the listeners are told, so one that reads the back buffer size
                // from its callback gets the new values.
                width = w, height = h;
                for (movies::DisplayChangeListener* l : listeners)
                    l->OnDisplayResized(w, h);
            }
        } display;
        const auto screen = [&] {
            uint32_t width = 0, height = 0;
            ui->GetScreenSize(width, height);
            return std::pair(width, height);
        };
        EXPECT_EQ(screen(), std::pair(400u, 200u));
        ui->AttachRenderer(&display);
        // Attaching the same display again must not register a second time, or each resize would
        // be reported twice.
        ui->AttachRenderer(&display);
        ASSERT_EQ(display.listeners.size(), 1u) << "attached once";
        EXPECT_EQ(screen(), std::pair(800u, 600u));
        display.Resize(640, 480);
        EXPECT_EQ(screen(), std::pair(640u, 480u));
        uikit::Value screenHeight;
        // The answer is the height from the last resize, 480, and no longer the 200 of the
        // parameters or the 600 found on attaching.
        ui->DispatchData(wrapper->Movie(), SymbolHandle("ScreenHeight"), 0, &screenHeight);
        EXPECT_EQ(screenHeight.Type(), uikit::kValueNumber);
        EXPECT_EQ(screenHeight.GetNumber(), 480.0);
        // Ends the tie to the display but leaves the wrapper and its movie open; the steps below
        // go on using both.
        ui->UnloadContent();
        EXPECT_TRUE(display.listeners.empty());
        display.Resize(1024, 768);
        // The last size taken, 640 by 480, is kept: it neither follows the display nor returns to
        // the starting 400 by 200.
        EXPECT_EQ(screen(), std::pair(640u, 480u));
        // The render thread's bracket takes the movies' snapshots while the game side calls into
        // them, as the main script may between two frames (run under tsan too). Key presses reach
        // the movie's scripts and change its frame.
        movies::MovieInstance* instance = wrapper->Movie()->Instance();
        ASSERT_NE(instance, nullptr);
        constexpr int kRounds = 200;
        // Keep ASSERT macros out of the stretch up to the join. They return early, and destroying
        // a std::thread that is still joinable ends the process.
        std::thread renderThread([&] {
            for (int i = 0; i < kRounds; ++i)
            {
                ui->BeginRender();
                ui->EndRender();
            }
        });
        for (int i = 0; i < kRounds; ++i)
            instance->HandleEvent(uikit::Movie::kEventKeyDown, 0, 0.0f, 0.0f, 0.0f, 'A');
        renderThread.join();
        // A change made after the last bracket is the next bracket's snapshot, once.
        ASSERT_NE(instance->Kit(), nullptr);
        instance->HandleEvent(uikit::Movie::kEventKeyDown, 0, 0.0f, 0.0f, 0.0f, 'B');
        // Read after the join, so no other thread can raise the count. If earlier key presses
        // still await a snapshot, they go into the same one as this last press, and of the two
        // brackets below only the first adds to the count.
        const uint32_t snapshots = instance->Kit()->SnapshotCount();
        ui->BeginRender();
        ui->EndRender();
        ui->BeginRender();
        ui->EndRender();
        EXPECT_EQ(instance->Kit()->SnapshotCount(), snapshots + 1);
        // The handler list hears the closing movie, in key order; a dispatch reaches the smallest key.
        struct Heard final : UIHandler
        {
            std::vector<std::pair<int, void*>>* log;
            int key;
            // Logs the key negated, while Broadcast logs it as it is, so one list tells the two
            // calls apart: -2 is a dispatch to key 2, and 2 a broadcast to it.
            void Dispatch(void* a, void*, void*) override { log->push_back({-key, a}); }
            void Broadcast(void* a) override { log->push_back({key, a}); }
        };
        std::vector<std::pair<int, void*>> heard;
        // The log and key members have no initial values, so both are filled in before the
        // handlers are registered.
        Heard five, two;
        five.log = two.log = &heard;
        five.key = 5;
        two.key = 2;
        // Key 5 is registered before key 2, so hearing 2 first below proves that the order comes
        // from the keys and not from registration.
        ui->GetHandlerList().Set(5, &five);
        ui->GetHandlerList().Set(2, &two);
        ui->GetHandlerList().Dispatch(&heard, nullptr, nullptr);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].first, -2);
        // Emptied so that entries 0 and 1 below can only come from the broadcast.
        heard.clear();
        // Taken while the movie is still open. Afterwards it serves only as a value to compare and
        // is not dereferenced.
        void* const closing = wrapper->Movie();
        // The movie counts its pings, so these two calls come back as Pong with 5 and 1, then Pong
        // with 6 and 2.
        ASSERT_EQ(Run("gui:Invoke('Ping', 5); gui:Invoke('Ping', 6)"), "");
        // Three events are 'Ready' and the two Pongs.
        FramesUntil(*ui, [&] { return wrapper->Listener()->EventsQueued() >= 3; });
        // table.pack records how many values each pull returned, so n == 0 tells an empty queue
        // from an event. Clearing the globals drops the script's references. The collection runs
        // twice because Lua calls finalizers in one cycle and frees such objects only in a later
        // one. The test does not touch wrapper after this chunk.
        ASSERT_EQ(Run(R"(
            local function pull() return table.pack(gui.events:PullNextEvent()) end
            local a, b, c, d = pull(), pull(), pull(), pull()
            assert(a[1] == 'Ready' and a[2] == 'first' and a[3] == 2, table.concat(a, ' '))
            assert(b[1] == 'Pong' and b[2] == 5 and b[3] == 1)
            assert(c[1] == 'Pong' and c[2] == 6 and c[3] == 2)
            assert(d.n == 0, 'the ignored event was never queued')
            assert(gui:IsOpen() and gui:IsLoaded() and gui:IsAdvancing())
            gui:Close('bye')
            assert(log[2] == 'closed' and not gui:IsOpen())
            manager:ReleaseGUIWrapper('Button', gui)
            manager:Shutdown()
            manager:delete()
            manager, gui, controller = nil, nil, nil
            collectgarbage(); collectgarbage()
        )"), "");
        EXPECT_EQ(ui->WrapperCount(), 0u);
        ASSERT_GE(heard.size(), 2u) << "the closed movie, broadcast";
        EXPECT_EQ(heard[0], std::make_pair(2, closing));
        EXPECT_EQ(heard[1], std::make_pair(5, closing));
        // The handlers are locals that the list only points to, so they are taken out before the
        // remaining frames and before they go out of scope.
        ui->GetHandlerList().Set(5, nullptr);
        ui->GetHandlerList().Set(2, nullptr);
        // The released movie unloads over the next frames and takes its binding's claim with it.
        for (int frame = 0; frame < 60 && (ui->ClosingCount() != 0 || cursors.ClaimCount() != 0); ++frame)
        {
            // Drives the interface directly and not through FramesUntil, which calls
            // manager:Advance; the script has already deleted its manager.
            ui->Frame(1.0f / 30.0f);
            usleep(1000);
        }
        EXPECT_EQ(cursors.ClaimCount(), 0u);
        EXPECT_EQ(window->mode, kCursorArrow) << "no claim and no default";
        // Deleted before cursors leaves scope and before the movie system is destroyed, since it
        // was created with a pointer to the one and on top of the other.
        delete ui;
        cursors.AddCursor(SymbolHandle("hand"), 0);
        movies::InterfaceMovieSystem::Destroy();
    });
}

TEST_F(UserInterfaceMovies, SharedObjectHoldersShareWritesAndTheObjectOutlivesOneHolder)
{
    // No movie is loaded here, so slot 0 of root stays empty; shared objects work without one.
    RunAsMainTask(2, true, [&] {
        movies::InterfaceStartDesc desc;
        desc.contentContext = root;
        ASSERT_NE(movies::InterfaceMovieSystem::Create(desc), nullptr);
        UserInterface::Params params;
        params.context = root;
        UserInterface* ui = UserInterface::Create(params);
        ASSERT_NE(ui, nullptr);
        ui->Init();
        // a and c name the same object, while b uses the number 7 as its name. The holders are
        // globals so that they last from one chunk to the next.
        ASSERT_EQ(Run(R"(
            Holder = require('UISharedObjectHolder')
            a = Holder:new('Options', { scale = 2, name = 'Kestro Park' })
            b = Holder:new(7, {})
            c = Holder:new('Options', { speed = 3 })
            assert(a:GetProperty('scale') == nil, 'initial values wait for the commit')
        )"), "");
        // This frame commits the pending values. 'Options' then holds scale 2 and the name from a
        // together with speed 3 from c, because the second fill adds to the first.
        ui->Frame(1.0f / 30.0f);
        ASSERT_EQ(Run(R"(
            assert(c:GetProperty('scale') == 2 and a:GetProperty('speed') == 3, 'each new fills the object again')
            a:SetProperty('name', 'Fun Park')
            c:SetProperty('scale')
            assert(a:GetProperty('never') == nil)
            assert(a:GetProperty() == nil)
            assert(b:GetProperty('scale') == nil, 'another object')
        )"), "");
        // Commits the two writes made in the chunk above, which the next chunk reads through the
        // opposite holder.
        ui->Frame(1.0f / 30.0f);
        ASSERT_EQ(Run(R"(
            assert(c:GetProperty('name') == 'Fun Park', 'a write through one holder reads through the other')
            assert(a:GetProperty('scale') == nil, 'a set without a value stores nil')
            a = nil
            collectgarbage(); collectgarbage()
            assert(c:GetProperty('name') == 'Fun Park', 'the object outlives one holder')
            local ok, err = pcall(Holder.new, Holder, {}, {})
            assert(not ok and err:find('Expected argument of type string, received table'), err)
            b, c = nil, nil
            collectgarbage(); collectgarbage()
        )"), "");
        // Checked without another frame: collecting the last holders is enough to remove their
        // objects.
        EXPECT_EQ(ui->SharedObjects()->GetCounts().objects, 0u) << "the last holder took its object";
        delete ui;
        movies::InterfaceMovieSystem::Destroy();
    });
}

TEST_F(UserInterfaceMovies, TypedTextReachesTheMoviesThatTakeTextEntryInOrder)
{
    // This movie has no script, so the test reads the event counts kept by the kit movie.
    LoadMovie("Typing", "uimovie 1\nstage 100 50\nframes 1\n", {0, 3});
    RunAsMainTask(2, true, [&] {
        movies::InterfaceStartDesc desc;
        desc.contentContext = root;
        ASSERT_NE(movies::InterfaceMovieSystem::Create(desc), nullptr);
        UserInterface::Params params;
        params.context = root;
        UserInterface* ui = UserInterface::Create(params);
        ASSERT_NE(ui, nullptr);
        ui->Init();
        ASSERT_NE(ui->KeyboardClaim(), nullptr);
        ASSERT_NE(ui->KeyboardClaim()->TextInput(), nullptr) << "started by Init";
        // Created from C++ with no script controller behind it, so the test itself has to close,
        // destroy and delete the wrapper at the end.
        LuaUIWrapper* wrapper = ui->CreateMovieWrapper(SymbolHandle("Typing"));
        ASSERT_NE(wrapper, nullptr);
        wrapper->Load();
        // Allows the load up to 60 frames with a pause of 1 ms each, and stops as soon as the
        // movie advances.
        for (int frame = 0; frame < 60 && !wrapper->IsMovieAdvancing(); ++frame)
        {
            ui->Frame(1.0f / 30.0f);
            usleep(1000);
        }
        ASSERT_TRUE(wrapper->IsMovieAdvancing());
        uikit::Movie* kit = wrapper->Movie()->Instance()->Kit();
        InputTextListener* typed = ui->KeyboardClaim()->TextInput();
        // The casts give the list a single element type, which the deduction of a braced list
        // requires. F, u and n are the three characters; backspace and enter arrive as key
        // presses.
        for (uint32_t code : {uint32_t(u'F'), uint32_t(u'u'), InputCodes::kBackspace, uint32_t(u'n'), InputCodes::kEnter})
            typed->Write(code);
        ui->Frame(1.0f / 30.0f);
        EXPECT_EQ(kit->EventCount(uikit::Movie::kEventChar), 3u);
        EXPECT_EQ(kit->EventCount(uikit::Movie::kEventKeyDown), 2u) << "backspace and enter, each down and up";
        EXPECT_EQ(kit->EventCount(uikit::Movie::kEventKeyUp), 2u);
        // The counts are running totals, so an unchanged 3 after another frame shows that the
        // typed codes were used up.
        ui->Frame(1.0f / 30.0f);
        EXPECT_EQ(kit->EventCount(uikit::Movie::kEventChar), 3u) << "delivered once";
        wrapper->Close(UIDataValueRef());
        wrapper->Destroy();
        delete wrapper;
        delete ui;
        movies::InterfaceMovieSystem::Destroy();
    });
}
