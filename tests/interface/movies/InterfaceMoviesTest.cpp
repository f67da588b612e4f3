// Interface movies end to end over archives of the project's own writer: the movie system's
// contexts, the manager's movies with a fake interface system (connection through the external
// interface, the communication manager's commands, queued messages and closures, the name lists,
// open and close cycles, loads that fail or are closed early, collection and hit tests), render
// targets, and the game interface's answers.
#include "interface/input/LogicalControlStates.h"
#include "interface/input/Pointer.h"
#include "interface/input/PointerWindowSource.h"
#include "interface/movies/InterfaceMoviesFixture.h"
#include "interface/ui/UIMouseInput.h"

namespace
{
// A panel that connects on its first frame, listens to "Status" and "Tick", sends "Started" and
// declares itself ready for the game's messages on its third frame. A button covers it.
const char kPanelMovie[] = "uimovie 1\n"
                           "stage 200 100\n"
                           "rate 30\n"
                           "frames 2\n"
                           "button cover 0 0 4000 4000 FF0000\n"
                           "script\n"
                           "core = {managers = {CommunicationManagerFactory = {instance = {}}}}\n"
                           "function core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject() end\n"
                           "_root.log = ''\n"
                           "_root.frames = 0\n"
                           "_root.ticks = 0\n"
                           "function _root.closure(t) _root.log = _root.log .. 'C' .. t .. ';' end\n"
                           "function _root:onEnterFrame(f)\n"
                           "  self.frames = self.frames + 1\n"
                           "  if not self.comm then\n"
                           "    ExternalInterface.call('connect')\n"
                           "    local factory = core.managers.CommunicationManagerFactory.instance\n"
                           "    self.comm = factory.getCommunicationManagerObject()\n"
                           "    if self.comm then\n"
                           "      self.comm.AddListener('Status', function(t, n) _root.log = _root.log .. t .. ':' .. tostring(n) .. ';' end)\n"
                           "      self.comm.AddListener('Tick', function() _root.ticks = _root.ticks + 1 end)\n"
                           "      self.comm.SendEventToGame('Started', Array('a', 2))\n"
                           "      self.comm.SendEventToGame('Bare')\n"
                           "      self.drag = self.comm.GetData('DragThreshold', 0)\n"
                           "      self.number = self.comm.LocaliseNumber(1234567)\n"
                           "    end\n"
                           "  end\n"
                           "  if self.frames == 3 and self.comm then self.comm.SetReadyForInvokes() end\n"
                           "end\n"
                           "endscript\n";

// Records what the movies send the game.

// A movie whose two images load what the game's messages name: "Load" through "LoadImage",
// "LoadWith" with a function to call back, "Movie" through "LoadMovie", "Drop" through "Unload".
const char kLoaderMovie[] = "uimovie 1\n"
                            "stage 200 100\n"
                            "rate 30\n"
                            "frames 1\n"
                            "image icon 0 0 32 32 none\n"
                            "image other 40 0 32 32 none\n"
                            "script\n"
                            "core = {managers = {CommunicationManagerFactory = {instance = {}}}}\n"
                            "function core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject() end\n"
                            "_root.notified = ''\n"
                            "function _root:onEnterFrame(f)\n"
                            "  if self.comm then return end\n"
                            "  ExternalInterface.call('connect')\n"
                            "  self.comm = core.managers.CommunicationManagerFactory.instance.getCommunicationManagerObject()\n"
                            "  if not self.comm then return end\n"
                            "  local comm = self.comm\n"
                            "  comm.AddListener('Load', function(url) comm.LoadImage(url, _root.icon) end)\n"
                            "  comm.AddListener('LoadWith', function(url) comm.LoadImage(url, _root.icon, function(u) _root.notified = u end) end)\n"
                            "  comm.AddListener('Movie', function(name) comm.LoadMovie(name, _root.other) end)\n"
                            "  comm.AddListener('Drop', function() comm.Unload(_root.icon) end)\n"
                            "  comm.SetReadyForInvokes()\n"
                            "end\n"
                            "endscript\n";

// The UI layer's resources: names in `loaded` are loaded.
}  // namespace

TEST_F(InterfaceMoviesTest, AConnectedMovieSendsEventsAndGetsQueuedMessagesOnceReadyInOrder)
{
    ArchiveWriter::MovieDefinitionSpec panel = Definition("Panel");
    panel.lists[4] = {"PanelStrings"};
    LoadContent({{"Panel", kPanelMovie}}, {panel});
    WithInterface([&](movies::InterfaceMovieSystem&, FakeInterface& ui) {
        RecordedEvents events;
        EXPECT_EQ(ui.CreateMovie(SymbolHandle("Nothing")), nullptr) << "no definition, no movie";
        movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("Panel"));
        ASSERT_NE(movie, nullptr);
        movie->SetGameEventHandler(&events);
        EXPECT_TRUE(movie->Open());
        EXPECT_FALSE(movie->Open()) << "opened already";
        FramesUntil(ui, [&] { return movie->Loaded() && movie->Advanced(); });
        // The first frame connected: hub and communication manager registered, one of each.
        movies::UIScriptBridgeRegistry& bridges = movie->Bridges();
        EXPECT_TRUE(bridges.AllRegistered());
        EXPECT_TRUE(bridges.IsRegistered(movies::UIScriptBridgeRegistry::kSlotHub));
        EXPECT_FALSE(bridges.IsWanted(movies::UIScriptBridgeRegistry::kSlotTweener));
        // The movie's preload names are held ready by its resource requests from the start.
        ASSERT_NE(bridges.Communication()->ResourceRequests(), nullptr);
        EXPECT_EQ(bridges.Communication()->ResourceRequests()->RequestCount(), 1u);
        EXPECT_TRUE(bridges.Communication()->ResourceRequests()->IsReady(SymbolHandle("PanelStrings")));
        EXPECT_EQ(movie->Instance()->Kit()->FrameListenerCount(), 1u);
        EXPECT_EQ(events.events, (std::vector<std::string>{"Started a0 2", "Bare"}));
        EXPECT_EQ(RootText(*movie, "drag"), "8") << "DragThreshold is the Number 8";
        // Not ready yet: the game's messages wait, in order, closures among them.
        movies::CommunicationManager* communication = bridges.Communication();
        ASSERT_NE(communication, nullptr);
        ASSERT_FALSE(communication->ReadyForInvokes());
        EXPECT_TRUE(movie->Enqueue(new movies::UINamedMessage(SymbolHandle("Status"), Args("a", 1))));
        {
            // The kit values hold references in the movie's script state: gone before the movie.
            uikit::Value closure, rootValue;
            ASSERT_TRUE(movie->Instance()->GetVariable("_root", &rootValue));
            ASSERT_TRUE(movie->Instance()->GetMember(rootValue, "closure", &closure));
            UIDataValueRef one = UIDataValue::CreateArray(1);
            UIDataValue::ArrayAppend(one, UIDataValue::CreateString("x"));
            EXPECT_TRUE(movie->Enqueue(new movies::UIClosureCall(closure, one)));
        }
        EXPECT_TRUE(movie->Enqueue(new movies::UINamedMessage(SymbolHandle("Status"), Args("b", 2))));
        EXPECT_EQ(RootText(*movie, "log"), "");
        FramesUntil(ui, [&] { return communication->ReadyForInvokes() && movie->QueuedCount() == 0; });
        EXPECT_EQ(RootText(*movie, "log"), "a:1.0;Cx;b:2.0;");
        // The 30th queued message answers false and is still delivered.
        for (int i = 1; i <= 30; ++i)
            EXPECT_EQ(movie->Enqueue(new movies::UINamedMessage(SymbolHandle("Tick"), UIDataValueRef())), i < 30) << i;
        Frame(ui);
        EXPECT_EQ(RootText(*movie, "ticks"), "30");
        ui.ReleaseMovie(movie);
        EXPECT_EQ(ui.ClosingCount(), 1u);
        FramesUntil(ui, [&] { return ui.ClosingCount() == 0; });
    });
}

TEST_F(InterfaceMoviesTest, NameListsDropAndReplaceQueuedMessages)
{
    ArchiveWriter::MovieDefinitionSpec panel = Definition("Panel");
    panel.lists[0] = {"Tick"};    // dropped while hidden or paused
    panel.lists[1] = {"Status"};  // only the latest survives
    LoadContent({{"Panel", kPanelMovie}}, {panel});
    WithInterface([&](movies::InterfaceMovieSystem&, FakeInterface& ui) {
        movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("Panel"));
        ASSERT_NE(movie, nullptr);
        EXPECT_FALSE(movie->Enqueue(new movies::UINamedMessage(SymbolHandle("Status"), Args("closed", 0))))
            << "a closed movie takes nothing";
        movie->Open();
        for (int i = 0; i < 3; ++i)
            movie->Enqueue(new movies::UINamedMessage(SymbolHandle("Status"), Args("s", i)));
        EXPECT_EQ(movie->QueuedCount(), 2u) << "Open and the last Status";
        movie->SetHidden(true);
        EXPECT_TRUE(movie->Enqueue(new movies::UINamedMessage(SymbolHandle("Tick"), UIDataValueRef())));
        EXPECT_EQ(movie->QueuedCount(), 2u) << "hidden: list 1 is dropped";
        movie->SetHidden(false);
        FramesUntil(ui, [&] { return movie->Bridges().Communication() && movie->Bridges().Communication()->ReadyForInvokes() &&
                                     movie->QueuedCount() == 0; });
        EXPECT_EQ(RootText(*movie, "log"), "s:2.0;");
        ui.ReleaseMovie(movie);
    });
}

// Open and close twice, then open again and release; a close while the file loads; a file the kit
// refuses and one that is missing. Each leaves nothing behind (the sanitizer builds check the
// memory), and the definition is the loader's to drop once per close.
TEST_F(InterfaceMoviesTest, OpenCloseCyclesEarlyClosesAndFailingFilesRunClean)
{
    const std::vector<std::pair<std::string, std::string>> files = {{"Panel", kPanelMovie}, {"Broken", "this is no movie"}};
    const std::vector<ArchiveWriter::MovieDefinitionSpec> definitions = {Definition("Panel"), Definition("Broken"),
                                                                         Definition("Ghost")};
    LoadContent(files, definitions);
    WithInterface(
        [&](movies::InterfaceMovieSystem& system, FakeInterface& ui) {
            movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("Panel"));
            ASSERT_NE(movie, nullptr);
            for (int cycle = 0; cycle < 3; ++cycle)
            {
                ASSERT_TRUE(movie->Open());
                FramesUntil(ui, [&] { return movie->Loaded() && movie->Instance(); }, 200);
                EXPECT_EQ(system.RenderManager()->MovieCount(), 1);
                if (cycle == 2)
                    break;
                movie->Close(UIDataValueRef());
                EXPECT_FALSE(movie->Opened());
                movie->SetActive(false);  // the UI layer deactivates closed movies
                FramesUntil(ui, [&] { return !movie->Loaded() && movie->Unloaded(); });
                EXPECT_EQ(movie->Instance(), nullptr);
                EXPECT_EQ(movie->Definition(), nullptr);
                EXPECT_EQ(system.RenderManager()->MovieCount(), 0);
                EXPECT_EQ(system.Loader()->ListedRefCount("Panel"), 0) << "cycle " << cycle;
                ReloadContent(files, definitions);
            }
            EXPECT_GE(ui.hook.notified, 2);
            // Given up while open, the movie is told to the close hook as a close would: the services
            // that remember movies (hot keys holding its kit's callbacks) must forget it.
            int notified = ui.hook.notified;
            ui.ReleaseMovie(movie);
            EXPECT_EQ(ui.hook.notified, notified + 1);
            FramesUntil(ui, [&] { return ui.ClosingCount() == 0; }, 200);

            // Closed while its file may still be loading: it ends inactive, unloaded, with no instance.
            ReloadContent(files, definitions);
            movies::UIMovie* early = ui.CreateMovie(SymbolHandle("Panel"));
            early->Open();
            Frame(ui);
            Frame(ui);
            early->Close(UIDataValueRef());
            early->SetActive(false);
            for (int frame = 0; frame < 200 && (early->Loading() || early->Loaded()); ++frame)
                Frame(ui);
            EXPECT_FALSE(early->Active());
            EXPECT_FALSE(early->Loaded());
            EXPECT_EQ(early->Instance(), nullptr);
            notified = ui.hook.notified;
            ui.ReleaseMovie(early);
            EXPECT_EQ(ui.hook.notified, notified) << "closed already: told once";

            // Files that never load: the movies keep trying and stay unloaded.
            movies::UIMovie* broken = ui.CreateMovie(SymbolHandle("Broken"));
            movies::UIMovie* ghost = ui.CreateMovie(SymbolHandle("Ghost"));
            ASSERT_NE(broken, nullptr);
            ASSERT_NE(ghost, nullptr);
            broken->Open();
            ghost->Open();
            for (int frame = 0; frame < 12; ++frame)
                Frame(ui);
            EXPECT_FALSE(broken->Loaded());
            EXPECT_FALSE(ghost->Loaded());
            EXPECT_EQ(broken->Instance(), nullptr);
            ui.ReleaseMovie(broken);
            // The quit's close of every movie tells each one still open.
            notified = ui.hook.notified;
            ui.CloseAllMovies();
            EXPECT_EQ(ui.hook.notified, notified + 1) << "the ghost";
        },
        true);
}

TEST_F(InterfaceMoviesTest, CollectionTakesTheHigherAddressAtThirtyFramesAndHitsTakeTheSmallerDepth)
{
    LoadContent({{"Front", kPanelMovie}, {"Back", kPanelMovie}}, {Definition("Front", 2), Definition("Back", 5)});
    WithInterface([&](movies::InterfaceMovieSystem&, FakeInterface& ui) {
        movies::UIMovie* back = ui.CreateMovie(SymbolHandle("Back"));
        movies::UIMovie* front = ui.CreateMovie(SymbolHandle("Front"));
        ASSERT_TRUE(back && front);
        back->Open();
        front->Open();
        movies::UIMovie* high = back > front ? back : front;
        movies::UIMovie* low = back > front ? front : back;
        int frame = 0;
        for (; frame < 29; ++frame)
            Frame(ui);
        ASSERT_TRUE(high->Loaded() && low->Loaded());
        EXPECT_EQ(high->Instance()->Kit()->CollectionCount(), 0u);
        Frame(ui);  // the 30th frame
        EXPECT_EQ(high->Instance()->Kit()->CollectionCount(), 1u);
        EXPECT_EQ(low->Instance()->Kit()->CollectionCount(), 0u);
        EXPECT_EQ(high->FramesSinceCollection(), 0u);
        Frame(ui);
        EXPECT_EQ(low->Instance()->Kit()->CollectionCount(), 1u) << "the other one a frame later";
        EXPECT_EQ(high->Instance()->Kit()->CollectionCount(), 1u);
        // Overlapping movies: the smaller depth is in front.
        EXPECT_EQ(ui.HitTest(0.25f, 0.25f), front);
        front->Close(UIDataValueRef());
        EXPECT_EQ(ui.HitTest(0.25f, 0.25f), back) << "only opened movies are hit";
        ui.ReleaseMovie(back);
        ui.ReleaseMovie(front);
    });
}

TEST_F(InterfaceMoviesTest, ARenderToTextureMovieDrawsIntoItsOwnTargetAtItsSize)
{
    ArchiveWriter::MovieDefinitionSpec texture = Definition("Panel");
    texture.options |= movies::UIMovieDefinitionRecord::kRenderToTexture;
    LoadContent({{"Panel", kPanelMovie}}, {texture});
    WithInterface([&](movies::InterfaceMovieSystem& system, FakeInterface& ui) {
        RecordingTargetDevice device;
        ui.SetRenderTargetDevice(&device);
        movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("Panel"));
        movie->Open();
        FramesUntil(ui, [&] { return movie->Loaded(); });
        EXPECT_TRUE(movie->RendersToTexture());
        ASSERT_EQ(device.sizes.size(), 1u);
        EXPECT_EQ(device.sizes[0], (std::pair<uint32_t, uint32_t>{200, 100})) << "the movie's own stage size";
        // The render system's interface layer draws the attached set at its advance.
        system.RenderManager()->Advance();
        movies::RenderHAL* hal = system.RenderContext()->HAL();
        ASSERT_EQ(hal->LastScene().Count(), 1u);
        EXPECT_EQ(hal->LastScene()[0].movie, movie->Instance());
        EXPECT_EQ(hal->LastScene()[0].colour, ui.RenderTargets()->ColourTexture(movie));
        EXPECT_EQ(ui.RenderTargets()->Draws(), 1u);
        // Not in any layer: the screen draws nothing.
        const uint32_t scenes = hal->SceneCount();
        system.RenderManager()->RenderScreen(nullptr, nullptr, 0, 0.0f, 0.0f);
        EXPECT_EQ(hal->SceneCount(), scenes);
        // Inactive: the next capture takes its target away.
        movie->Close(UIDataValueRef());
        movie->SetActive(false);
        Frame(ui);
        EXPECT_FALSE(ui.RenderTargets()->Has(movie));
        EXPECT_EQ(device.released, 1);
        ui.ReleaseMovie(movie);
        FramesUntil(ui, [&] { return ui.ClosingCount() == 0; });
        ui.SetRenderTargetDevice(nullptr);
    });
}

// Slot 0 holds the content, so 15 contexts fit; the 16th doubles the search context, which the
// root context then holds. A context added twice keeps its slot after one removal.
TEST_F(InterfaceMoviesTest, TheSearchContextDoublesAtTheSixteenthContextAndCountsItsUses)
{
    WithInterface([&](movies::InterfaceMovieSystem& system, FakeInterface&) {
        std::vector<ResourceContext*> contexts;
        for (int i = 0; i < 16; ++i)
            contexts.push_back(new ResourceContext(1));
        for (int i = 0; i < 15; ++i)
            system.AddResourceContext(contexts[i]);
        ResourceContext* first = system.SearchContext();
        EXPECT_EQ(first->SlotCount(), 16u);
        EXPECT_EQ(first->Slot(0), root);
        system.AddResourceContext(contexts[15]);
        EXPECT_EQ(system.SearchContext()->SlotCount(), 32u);
        EXPECT_EQ(system.RootContext()->Slot(0), system.SearchContext());
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(system.SearchContext()->Slot(uint32_t(i + 1)), contexts[i]) << i;
        system.AddResourceContext(contexts[3]);
        system.RemoveResourceContext(contexts[3]);
        EXPECT_EQ(system.SearchContext()->Slot(4), contexts[3]);
        system.RemoveResourceContext(contexts[3]);
        EXPECT_EQ(system.SearchContext()->Slot(4), nullptr);
        EXPECT_EQ(system.ContextUseCount(contexts[3]), 0);
        system.RemoveResourceContext(contexts[3]);  // never added now: nothing happens
        for (int i = 0; i < 16; ++i)
            system.RemoveResourceContext(contexts[i]);
        for (ResourceContext* c : contexts)
            Release(c);
    });
}

// The shipped top bar: it connects, shows the latest "ParkStatus" (list 2) with its text templates
// translated in the game interface's number format, and sends "HUDButton" with the name of the
// button pressed.
TEST_F(InterfaceMoviesTest, TheShippedHUDShowsTheParkStatusAndSendsItsButtons)
{
    std::ifstream in(KESTRO_TEST_HUD_MOVIE, std::ios::binary);
    const std::string hud((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(hud.empty());
    ArchiveWriter::MovieDefinitionSpec definition = Definition("HUD");
    definition.layers = {0};
    definition.lists[1] = {"ParkStatus"};
    // The shipped texts the templates name.
    LoadContent({{"HUD", hud}}, {definition},
                {{"HUDCash", u"{amount:currency}"},
                 {"HUDGuests", u"{count:separatedInt} guests"},
                 {"HUDRating", u"Rating {value:int}"},
                 {"HUDTime", u"{hour:int:minDigits=2}:{minute:int:minDigits=2}"}});
    WithInterface([&](movies::InterfaceMovieSystem& system, FakeInterface& ui) {
        ui.screenWidth = 1280;
        ui.screenHeight = 720;
        movies::UINumberFormat format;
        format.decimalSeparator = fStringW::FromCString(".");
        format.groupSeparator = fStringW::FromCString(",");
        format.currencySymbol = fStringW::FromCString("$");
        format.negativeSign = fStringW::FromCString("-");
        ui.GameInterface()->SetNumberFormat(format);
        RecordedEvents events;
        movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("HUD"));
        ASSERT_NE(movie, nullptr);
        movie->SetGameEventHandler(&events);
        movie->Open();
        FramesUntil(ui, [&] { return movie->Bridges().Communication() && movie->Bridges().Communication()->ReadyForInvokes(); });
        for (int cash : {100, -2500})
        {
            UIDataValueRef status = UIDataValue::CreateArray(5);
            const std::string cashText = "[HUDCash:amount=(" + std::to_string(cash) + ")]";
            for (const char* text : {cashText.c_str(), "[HUDGuests:count=(1234)]", "[HUDRating:value=(640)]",
                                     "[HUDTime:hour=(9):minute=(5)]"})
                UIDataValue::ArrayAppend(status, UIDataValue::CreateString(text));
            UIDataValue::ArrayAppend(status, UIDataValue::CreateInt(cash));
            movie->Enqueue(new movies::UINamedMessage(SymbolHandle("ParkStatus"), status));
        }
        EXPECT_EQ(movie->QueuedCount(), 2u) << "\"Open\" and only the latest status wait";
        Frame(ui);
        EXPECT_EQ(RootText(*movie, "cashValue"), "-2500");
        const std::vector<std::string> shown = {RootFieldText(*movie, "cash"), RootFieldText(*movie, "guests"),
                                                RootFieldText(*movie, "rating"), RootFieldText(*movie, "time")};
        EXPECT_EQ(shown, (std::vector<std::string>{"$-2,500", "1,234 guests", "Rating 640", "09:05"}));
        EXPECT_EQ(system.RenderManager()->LayerCount(), 1u);
        // A press and release on the pause button, in screen fractions of the 1280 x 720 window.
        movies::UIMovie::Pointer pointer;
        pointer.active = true;
        pointer.x = 1000.0f / 1280.0f;
        pointer.y = 20.0f / 720.0f;
        pointer.buttons.FindOrAdd(0) = 1;
        movie->ForwardPointerInput(&pointer, 1, true);
        // Connected, the bar listens for the menu's hot key ("UI_Menu", a function of its own) and
        // enables its hot keys.
        EXPECT_EQ(events.events, (std::vector<std::string>{"AddKeyListener UI_Menu0 0", "EnableHotKeys", "HUDButton pause0"}));

        // The same press through the pointer: the mouse input claims it over the bar and hands
        // the frame's button change to the movie under it.
        events.events.clear();
        struct Window final : PointerWindowSource
        {
            bool GetCursorPixels(int32_t& x, int32_t& y) override
            {
                x = px, y = py;
                return true;
            }
            void GetClientSize(uint16_t& width, uint16_t& height) override { width = 1280, height = 720; }
            bool ClientToScreen(int32_t&, int32_t&) override { return false; }
            void MoveCursor(int32_t, int32_t) override {}
            float GetFrameWheel() override { return 0.0f; }
            int32_t px = 640, py = 600;
        } window;
        struct Button final : ILogicalButton
        {
            int32_t GetId() const override { return 0; }
            bool IsDown() const override { return down; }
            bool IsPressed() const override { return down; }
            void SetRepeatListener(ButtonRepeatListener*) override {}
            void SetRepeatPeriod(float) override {}
            bool down = false;
        } left;
        Pointer cursor;
        cursor.SetWindow(&window);
        {
            ui::UIMouseInput mouse(&ui, &cursor);
            ILogicalButton* const buttons[3] = {&left, nullptr, nullptr};
            mouse.StartWithButtons(buttons);
            ui.mouse = &mouse;
            const auto mouseFrame = [&](int32_t x, int32_t y, bool down) {
                window.px = x, window.py = y, left.down = down;
                cursor.Update();
                mouse.Update();
                Frame(ui);
            };
            mouseFrame(640, 600, false);
            EXPECT_FALSE(cursor.IsClaimant(0)) << "nothing of the bar lies there";
            mouseFrame(1000, 20, false);
            EXPECT_TRUE(cursor.IsClaimant(0));
            EXPECT_EQ(mouse.MovieUnderPointer(), movie);
            mouseFrame(1000, 20, true);
            mouseFrame(1000, 20, false);
            EXPECT_EQ(events.events, (std::vector<std::string>{"HUDButton pause0"}));
            ui.mouse = nullptr;
        }
        ui.ReleaseMovie(movie);
    });
}

// Content loaders: a target has one loader, and a new request empties it first; "res" images load
// at once, icons once their texture's request is ready ("NullIcon" for a missing one), movies once
// the provider has them, and provider images when the provider says so or call back instead;
// refused URLs make no loader.
TEST_F(InterfaceMoviesTest, LoadersFillTheirTargetsOnceWhatTheyNeedIsThere)
{
    LoadContent({{"Loader", kLoaderMovie}}, {Definition("Loader")}, {},
                {{{"CashIcon", "HUD_Cash", "HUD_CashTexture"}}, {{"NullIcon", "HUD_Null", ""}}});
    WithInterface([&](movies::InterfaceMovieSystem& system, FakeInterface& ui) {
        auto* creator = new CountingImageCreator;
        system.Loader()->Kit()->SetState(uikit::kStateImageCreator, creator);
        FakeResources resources;
        FakeImages images;
        ui.resources = &resources;
        ui.GameInterface()->RegisterImageProvider(SymbolHandle("shop"), &images);
        movies::UIMovie* movie = ui.CreateMovie(SymbolHandle("Loader"));
        ASSERT_NE(movie, nullptr);
        movie->Open();
        FramesUntil(ui, [&] { return movie->Bridges().Communication() && movie->Bridges().Communication()->ReadyForInvokes(); });
        movies::UILoaderSet* loaders = movie->Bridges().Communication()->Loaders();
        ASSERT_NE(loaders, nullptr);
        const uikit::Movie* kit = movie->Instance()->Kit();
        const auto send = [&](const char* name, const char* text) {
            UIDataValueRef args = UIDataValue::CreateArray(1);
            UIDataValue::ArrayAppend(args, UIDataValue::CreateString(text));
            movie->Enqueue(new movies::UINamedMessage(SymbolHandle(name), args));
            Frame(ui);
        };
        const auto shown = [&](const char* image) {
            uikit::Value value;
            movie->Instance()->GetDefinitionByName((std::string("_root.") + image + ".url").c_str(), &value);
            return value.Type() == uikit::kValueString ? std::string(value.GetString()) : std::string("<none>");
        };

        // The scheme in capitals with "res": at once; a second request empties the target first.
        send("Load", "IMG://res:Cash");
        EXPECT_EQ(shown("icon"), "IMG://res:Cash");
        send("Load", "img://res:Guests");
        EXPECT_EQ(shown("icon"), "img://res:Guests");
        EXPECT_EQ(kit->ImageUnloadCount(), 1u) << "the first loader's target got \"unloadAndStop\"";
        EXPECT_EQ(kit->ImageLoadCount(), 2u);
        EXPECT_EQ(loaders->Count(), 1u);
        // The movie holds one image of the shown URL, made by the loader's image creator.
        EXPECT_EQ(creator->protocol, (std::vector<std::string>{"IMG://res:Cash", "img://res:Guests"}));
        EXPECT_EQ(kit->HeldImageCount(), 1u);
        EXPECT_EQ(creator->live.load(), 1);

        // An icon waits for its texture's request; the provider is asked once and polled. The
        // process's loaders by state count it as waiting until it starts.
        const uint64_t liveBefore = movies::UIContentLoader::LiveCount();
        const uint64_t startedBefore = movies::UIContentLoader::StartedCount();
        send("Load", "CashIcon");
        EXPECT_EQ(shown("icon"), "");
        EXPECT_EQ(resources.loads, (std::vector<std::string>{"HUD_CashTexture"}));
        EXPECT_EQ(movies::UIContentLoader::LiveCount(), liveBefore) << "the old loader of the target went";
        EXPECT_EQ(movies::UIContentLoader::StartedCount(), startedBefore - 1) << "the new one waits";
        for (int frame = 0; frame < 4; ++frame)
            Frame(ui);
        EXPECT_EQ(shown("icon"), "") << "not loaded yet";
        resources.loaded.insert("HUD_CashTexture");
        for (int frame = 0; frame < 3; ++frame)
            Frame(ui);
        EXPECT_EQ(shown("icon"), "img://res:HUD_Cash");
        EXPECT_EQ(movies::UIContentLoader::StartedCount(), startedBefore);
        // A missing icon shows "NullIcon"'s image at once; the texture's name goes back at the
        // second flush after its loader left.
        send("Load", "Nothing");
        EXPECT_EQ(shown("icon"), "img://res:HUD_Null");
        Frame(ui);
        EXPECT_TRUE(resources.releases.empty()) << "a candidate at the first flush";
        Frame(ui);
        EXPECT_EQ(resources.releases, (std::vector<std::string>{"HUD_CashTexture"}));

        // Refused provider URLs: no ':', a provider name of 112 characters, no such provider.
        for (const std::string& url : {std::string("img://shop"), "img://" + std::string(112, 'p') + ":x",
                                      std::string("img://nobody:x")})
        {
            send("Load", url.c_str());
            EXPECT_EQ(loaders->Count(), 0u) << url;
            EXPECT_EQ(shown("icon"), "") << url;
        }
        EXPECT_TRUE(images.calls.empty());

        // A provider image: pending until ready, held from start to end.
        send("Load", "img://shop:Hat");
        EXPECT_EQ(images.calls, (std::vector<std::string>{"request Hat", "acquire Hat"}));
        EXPECT_EQ(shown("icon"), "");
        ASSERT_NE(images.listener, nullptr);
        images.listener->OnImageReady(SymbolHandle("Hat"));
        EXPECT_EQ(shown("icon"), "img://shop:Hat");
        send("Drop", "");
        EXPECT_EQ(shown("icon"), "");
        EXPECT_EQ(loaders->Count(), 0u);
        EXPECT_EQ(images.calls, (std::vector<std::string>{"request Hat", "acquire Hat", "cancel Hat", "release Hat"}));
        // Available at once: no request. Not coming: the function is called with the URL instead.
        images.available.insert("Cap");
        send("Load", "img://shop:Cap");
        EXPECT_EQ(shown("icon"), "img://shop:Cap");
        images.calls.clear();
        send("LoadWith", "img://shop:Scarf");
        images.listener->OnImageNotify(SymbolHandle("Scarf"));
        Frame(ui);
        EXPECT_EQ(RootText(*movie, "notified"), "img://shop:Scarf");
        EXPECT_EQ(shown("icon"), "");
        EXPECT_EQ(images.calls, (std::vector<std::string>{"release Cap", "request Scarf", "acquire Scarf", "cancel Scarf"}));

        // A movie loads by name once the provider has it.
        send("Movie", "Sub");
        EXPECT_EQ(shown("other"), "none") << "as the file has it until the movie is there";
        resources.loaded.insert("Sub");
        for (int frame = 0; frame < 3; ++frame)
            Frame(ui);
        EXPECT_EQ(shown("other"), "Sub");
        ui.ReleaseMovie(movie);
        FramesUntil(ui, [&] { return ui.ClosingCount() == 0; });
        EXPECT_EQ(images.calls.back(), "release Scarf") << "the loaders end with their movie";
        EXPECT_EQ(creator->live.load(), 0) << "the movie's images went with it";
        EXPECT_EQ(creator->files, (std::vector<std::string>{"Sub"})) << "a name without a scheme is an image file";
        system.Loader()->Kit()->SetState(uikit::kStateImageCreator, nullptr);
        creator->Release();
        ui.GameInterface()->RegisterImageProvider(SymbolHandle("shop"), nullptr);
    });
}

TEST(UIGameInterface, BroadcastsDecodeOnlyAmpersandsAndQuotesAndKeysNeedTheirSeparator)
{
    SymbolTable::CreateGlobal();
    struct Listener final : movies::UITextListener
    {
        void OnText(const fStringW& text) override
        {
            for (uint64_t i = 0; i < text.Length(); ++i)
                got.push_back(char(text[i]));
        }
        std::string got;
    } listener;
    struct Provider final : movies::UIStringProvider
    {
        void GetString(fStringW& out, movies::UIMovie*, const char* rest, uint32_t, uint32_t, bool raw) override
        {
            asked += std::string(rest) + (raw ? " raw;" : ";");
            out = fStringW::FromCString("text");
        }
        std::string asked;
    } provider;
    {
        movies::UIGameInterface game(nullptr);
        game.AddTextListener(&listener);
        game.BroadcastText(fStringW::FromCString("a&&b &quot;q&quot; &amp; &&quot;"));
        EXPECT_EQ(listener.got, "a&b \"q\" &amp; \"");
        game.RegisterStringProvider(SymbolHandle("menu"), &provider);
        fStringW out;
        game.GetString(out, nullptr, "menu.title");
        game.GetString(out, nullptr, "menutitle");     // no separator: refused
        game.GetString(out, nullptr, "other.title");   // no provider: refused
        game.GetString(out, nullptr, (std::string(130, 'm') + ".x").c_str());
        EXPECT_EQ(provider.asked, "title raw;");
        EXPECT_EQ(game.DispatchImageRequest("nothing"), 0u);
        fStringW number;
        game.LocaliseNumber(number, 3.0f, SymbolHandle("int"), fStringW());
        EXPECT_EQ(number.Length(), 0u) << "no format yet";
    }
    SymbolTable::ReleaseGlobal();
}
