// The interface movies' test fixture: archives of the project's own writer in a root context,
// the movie system and a fake interface system around a body on a task scheduler, frames, and
// readers of what a movie's root holds.
#pragma once

#include "interface/kit/KitImage.h"
#include "interface/kit/KitLoader.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitValue.h"
#include "interface/movies/CommunicationManager.h"
#include "interface/movies/InterfaceMovieManager.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/InterfaceRenderContext.h"
#include "interface/movies/InterfaceRenderManager.h"
#include "interface/movies/InterfaceStartDesc.h"
#include "interface/movies/InterfaceSystemFace.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/MovieResourceType.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UILoaderSet.h"
#include "interface/movies/UIMovie.h"
#include "interface/movies/UIMovieDefinition.h"
#include "interface/movies/UIMovieMessage.h"
#include "interface/movies/UINumberFormatter.h"
#include "interface/movies/UIRenderTargets.h"
#include "interface/movies/UIResourceRequests.h"
#include "interface/movies/UIScriptBridgeRegistry.h"

#include "core/resource/archive/ArchiveTestSupport.h"
#include "core/tasks/TaskTestSupport.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "tools/kestro_archive/InterfaceRecordWriter.h"
#include "tools/kestro_archive/MovieContentWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
// Flattens each event into one line of text, so that a test can compare names, arguments and order
// as plain strings.
struct RecordedEvents final : movies::UIGameEventHandler
{
    void OnMovieEvent(movies::UIMovie*, const SymbolHandle& name, UIDataValueRef data) override
    {
        // An event with a null name is still recorded, as "?", so it counts in the order of
        // events.
        std::string line = name.IsNull() ? "?" : name.GetText();
        // Null data ends the loop before Count() is asked. An element adds a space, its string and
        // its integer with nothing between them: one with null text and the integer 5 adds " 5".
        // The null test on CStr() matters because std::string cannot be built from a null pointer.
        for (uint32_t i = 0; data && i < data->Count(); ++i)
            line += " " + std::string(data->At(i)->GetString().CStr() ? data->At(i)->GetString().CStr() : "") +
                    std::to_string(data->At(i)->GetInt());
        events.push_back(line);
    }
    std::vector<std::string> events;
};

// The interface system as far as the movies need one: a screen, no groups suspended.
class FakeInterface final : public movies::InterfaceMovieManager
{
public:
    explicit FakeInterface(ResourceProvider* context) : movies::InterfaceMovieManager(context) {}
    // Reads the two fields at each call, so a test can change the screen size between frames.
    void GetScreenSize(uint32_t& width, uint32_t& height) override { width = screenWidth, height = screenHeight; }
    uint32_t screenWidth = 400, screenHeight = 200;
    movies::UICloseHook* GetCloseHook() override { return &hook; }
    movies::UIResourceProvider* GetResourceProvider() override { return resources; }
    // Null until a test sets it, and not deleted here: the test keeps the provider alive for as
    // long as the interface may ask for it. The same holds for mouse.
    movies::UIResourceProvider* resources = nullptr;
    movies::UIMovieDispatcher* MouseDispatcher() override { return mouse; }
    movies::UIMovieDispatcher* mouse = nullptr;
    struct Hook final : movies::UICloseHook
    {
        void Notify(movies::UIMovie*) override { ++notified; }
        int notified = 0;
    } hook;
};

// Records the requests by name and loads nothing. Load does not add to the loaded set, so IsLoaded
// stays false for a name until the test inserts it there.
struct FakeResources final : movies::UIResourceProvider
{
    void Load(movies::UIMovie*, const SymbolHandle& name, bool) override { loads.push_back(name.GetText()); }
    void Release(movies::UIMovie*, const SymbolHandle& name) override { releases.push_back(name.GetText()); }
    bool IsLoaded(const SymbolHandle& name) override { return loaded.count(name.GetText()) != 0; }
    bool IsMovieReady(movies::UIMovie*) override { return true; }
    std::set<std::string> loaded;
    std::vector<std::string> loads, releases;
};

// An image provider whose images come when the test says so.
struct FakeImages final : movies::UIImageProvider
{
    uint64_t HandleImageRequest(const char*) override { return 0; }
    bool IsAvailable(const SymbolHandle& image) override { return available.count(image.GetText()) != 0; }
    // Only notes the request and its listener; nothing is delivered from here. The test answers
    // later through listener, which holds the latest requester alone.
    void Request(const SymbolHandle& image, movies::UIImageListener* l) override
    {
        calls.push_back(std::string("request ") + image.GetText());
        listener = l;
    }
    // Leaves listener as it was, so a non-null listener does not show that a request is still
    // pending; the calls list does.
    void CancelRequest(const SymbolHandle& image, movies::UIImageListener*) override
    {
        calls.push_back(std::string("cancel ") + image.GetText());
    }
    void Acquire(const SymbolHandle& image) override { calls.push_back(std::string("acquire ") + image.GetText()); }
    void ReleaseImage(const SymbolHandle& image) override { calls.push_back(std::string("release ") + image.GetText()); }
    std::set<std::string> available;
    // Requests, cancels, acquires and releases share one list, so their order relative to each
    // other can be checked too.
    std::vector<std::string> calls;
    movies::UIImageListener* listener = nullptr;
};

// The loader's image creator for the movies' images: counts what it made and what still lives.
struct CountingImageCreator final : uikit::ImageCreator
{
    // Holds a reference to the creator's counter and lowers it in its destructor, so the creator
    // has to outlive the images it made.
    struct CountedImage final : uikit::Image
    {
        // In the body, live is the parameter and not the member, but both refer to the same
        // counter.
        explicit CountedImage(std::atomic<int>& live) : live(live) { ++live; }
        ~CountedImage() override { --live; }
        uint32_t Width() const override { return 1; }
        uint32_t Height() const override { return 1; }
        uint32_t Format() const override { return 1; }
        std::atomic<int>& live;
    };
    uikit::Image* LoadProtocolImage(const char* url) override
    {
        protocol.push_back(url);
        return new CountedImage(live);
    }
    uikit::Image* LoadImageFile(const char* url) override
    {
        files.push_back(url);
        return new CountedImage(live);
    }
    std::vector<std::string> protocol, files;
    std::atomic<int> live{0};
};

// A device that hands out numbered stand-ins and records the targets drawn into.
struct RecordingTargetDevice final : movies::UIRenderTargetDevice
{
    void* CreateColourTexture(uint32_t width, uint32_t height) override
    {
        sizes.push_back({width, height});
        // The size is pushed first, so the first texture is colours[1], then [2], [3], [0], and
        // the fifth is [1] again. Up to four textures made in a row have different addresses;
        // beyond that a pointer no longer names one texture.
        return &colours[sizes.size() % 4];
    }
    void* CreateDepthView(uint32_t, uint32_t) override { return &depth; }
    // Counts colour textures only; depth views share one address and their release is not
    // recorded.
    void ReleaseColourTexture(void*) override { ++released; }
    void ReleaseDepthView(void*) override {}
    void BeginTarget(void* texture, void*, uint32_t, uint32_t) override { begun.push_back(texture); }
    void EndTarget(void*) override {}
    int colours[4] = {};
    int depth = 0;
    int released = 0;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    std::vector<void*> begun;
};

// Owns the resource types, the root context and the loaded archives for one test. A test loads
// content first, then runs its body through WithInterface, which builds the movie system over that
// content.
class InterfaceMoviesTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        SymbolTable::CreateGlobal();
        ASSERT_TRUE(UIDataValue::CreatePool());
        ASSERT_NE(movies::MovieResourceType::Create(), nullptr);
        TextResourceType::Register();
        definitionType = new BlobType(movies::kUIMovieDefinitionType, movies::kUIMovieDefinitionExtension);
        iconType = new BlobType("UserInterfaceIconData", movies::kUIIconDataExtension);
        root = new ResourceContext(1);
    }
    void TearDown() override
    {
        // The context lets go of the archive before the archives are unloaded, so that its slot
        // does not refer to one that is gone.
        root->SetSlot(0, nullptr);
        for (ResourceArchiveHandle* h : handles)
            Unload(h);
        Release(root);
        delete definitionType;
        delete iconType;
        TextResourceType::Unregister();
        movies::MovieResourceType::Destroy();
        // The live counts are read once the context, archives and types are gone, so a movie or
        // data value that a test still holds at this point fails it.
        EXPECT_EQ(uikit::Movie::LiveCount(), 0);
        EXPECT_EQ(UIDataValue::LiveCount(), 0);
        SymbolTable::ReleaseGlobal();
        ArchiveTest::TearDown();
    }

    // The movies (name, text), definitions and "Text" resources as one archive in the root context.
    void LoadContent(const std::vector<std::pair<std::string, std::string>>& files,
                     const std::vector<ArchiveWriter::MovieDefinitionSpec>& definitions,
                     const std::vector<std::pair<std::string, std::u16string>>& texts = {},
                     const std::vector<std::array<std::string, 3>>& icons = {})
    {
        ArchiveWriter::ArchiveDesc desc;
        ArchiveWriter::PartDesc main;
        main.name = "main";
        for (const auto& [name, text] : files)
            ArchiveWriter::AddMovieFile(desc, main, name, Bytes(text));
        // The type name and extension are the same constants SetUp gives to definitionType; the
        // icons below likewise repeat its literal type name. Change them in both places.
        for (const ArchiveWriter::MovieDefinitionSpec& d : definitions)
            ArchiveWriter::AddMovieDefinition(desc, main, d, {"Test", movies::kUIMovieDefinitionType, movies::kUIMovieDefinitionExtension, 1});
        for (const auto& [name, text] : texts)
            ArchiveWriter::AddText(desc, main, name, text);
        for (const auto& [name, image, texture] : icons)
            ArchiveWriter::AddIcon(desc, main, name, image, texture, {"Test", "UserInterfaceIconData", movies::kUIIconDataExtension, 1});
        // Copies the part into the description, so it has to come after everything has been added
        // to main.
        desc.parts.push_back(main);
        Write("interface", desc);
        ResourceArchiveHandle* h = Load("interface");
        // A failed assertion returns from this helper only; the calling test goes on unless it
        // checks for the failure itself.
        ASSERT_NE(h, nullptr);
        handles.push_back(h);
        root->SetSlot(0, h);
    }
    // The archive again, as the UI layer's resource provider loads a movie's resources anew when
    // it opens again: the kit read the first copy of the file's bytes.
    void ReloadContent(const std::vector<std::pair<std::string, std::string>>& files,
                       const std::vector<ArchiveWriter::MovieDefinitionSpec>& definitions)
    {
        root->SetSlot(0, nullptr);
        for (ResourceArchiveHandle* h : handles)
            Unload(h);
        // Without this TearDown would unload the old handles a second time.
        handles.clear();
        // Texts and icons take their empty defaults here, so the new archive has none, even if the
        // first one did.
        LoadContent(files, definitions);
    }
    static ArchiveWriter::MovieDefinitionSpec Definition(const std::string& name, int16_t depth = 0)
    {
        ArchiveWriter::MovieDefinitionSpec d;
        d.name = name;
        d.group = "HUD";
        d.options = movies::UIMovieDefinitionRecord::kFlagA;
        d.depth = depth;
        d.inputKinds = {0};
        return d;
    }

    // The movie system and a fake interface around the body, on a task scheduler with a render
    // thread for the command consumer.
    void WithInterface(const std::function<void(movies::InterfaceMovieSystem&, FakeInterface&)>& body,
                       bool loaderThreads = false)
    {
        RunAsMainTask(2, true, [&] {
            movies::InterfaceStartDesc desc;
            desc.contentContext = root;
            desc.taskManagerEnabled = loaderThreads;
            movies::InterfaceMovieSystem* system = movies::InterfaceMovieSystem::Create(desc);
            ASSERT_NE(system, nullptr);
            EXPECT_EQ(desc.movieContext, system->RootContext());
            auto* ui = new FakeInterface(root);
            // A fatal assertion inside the body returns from the body alone, so the closing steps
            // below still run.
            body(*system, *ui);
            ui->CloseAllMovies();
            // Closing may take several frames, so they run until no movie is closing, with a limit
            // ten times the default. This comes before the system is destroyed, because
            // FramesUntil asks the system's loader for its running loads.
            FramesUntil(*ui, [&] { return ui->ClosingCount() == 0; }, 200);
            delete ui;
            movies::InterfaceMovieSystem::Destroy();
            EXPECT_EQ(movies::InterfaceMovieSystem::Get(), nullptr);
        });
    }
    // One whole frame in the order update, prepare, begin, end, with a fixed step of a thirtieth
    // of a second, so movie time does not depend on the machine's speed.
    static void Frame(FakeInterface& ui)
    {
        ui.Update(1.0f / 30.0f);
        ui.PrepareRender();
        ui.BeginRender();
        ui.EndRender();
    }
    // Loads on the loader threads take their own time: a frame that finds one still running
    // gives the threads a moment (the limit is frames, never a time).
    static void FramesUntil(FakeInterface& ui, const std::function<bool()>& done, int limit = 20)
    {
        // The condition is tested before each frame, so one that already holds costs no frame. It
        // is asked again after the loop, up to 21 times for a limit of 20, so it must bear
        // repeated calls.
        for (int frame = 0; frame < limit && !done(); ++frame)
        {
            Frame(ui);
            if (movies::InterfaceMovieSystem::Get()->Loader()->Kit()->BackgroundLoadCount())
                usleep(2000);
        }
        ASSERT_TRUE(done());
    }
    static std::string RootText(movies::UIMovie& movie, const char* member)
    {
        uikit::Value root, value;
        if (!movie.Instance() || !movie.Instance()->GetVariable("_root", &root) ||
            !movie.Instance()->GetMember(root, member, &value))
            return "<none>";
        // The cast drops the fraction: 2.75 reads as "2" and -0.5 as "0".
        if (value.Type() == uikit::kValueNumber)
            return std::to_string(int64_t(value.GetNumber()));
        if (value.Type() == uikit::kValueWideString || value.Type() == uikit::kValueString)
        {
            std::string text;
            if (value.Type() == uikit::kValueString)
                return value.GetString();
            // Keeps the low byte of each UTF-16 unit, so only ASCII text comes through unchanged;
            // U+20AC would become the byte 0xAC.
            for (const char16_t* c = value.GetWideString(); *c; ++c)
                text.push_back(char(*c));
            return text;
        }
        // Puts the type number in the result, so a failed comparison shows what kind of value was
        // found.
        return "<type " + std::to_string(value.Type()) + ">";
    }
    // The text a display object of the root shows.
    static std::string RootFieldText(movies::UIMovie& movie, const char* field)
    {
        uikit::Value root, object, value;
        if (!movie.Instance() || !movie.Instance()->GetVariable("_root", &root) ||
            !movie.Instance()->GetMember(root, field, &object) || !movie.Instance()->GetMember(object, "text", &value) ||
            value.Type() != uikit::kValueString || !value.GetString())
            return "<none>";
        return value.GetString();
    }
    // Builds a two-element array, the text at index 0 and the number at index 1, which is also the
    // order in which RecordedEvents writes them out.
    static UIDataValueRef Args(const char* text, int32_t n)
    {
        UIDataValueRef array = UIDataValue::CreateArray(2);
        UIDataValue::ArrayAppend(array, UIDataValue::CreateString(text));
        UIDataValue::ArrayAppend(array, UIDataValue::CreateInt(n));
        return array;
    }

    BlobType* definitionType = nullptr;
    BlobType* iconType = nullptr;
    ResourceContext* root = nullptr;
    // Every archive LoadContent loaded and ReloadContent has not yet unloaded. A second
    // LoadContent changes the slot but keeps the earlier handle here until TearDown.
    std::vector<ResourceArchiveHandle*> handles;
};
}  // namespace
