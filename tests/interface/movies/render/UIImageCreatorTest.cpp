// The image creator: "img://Res:" images share one cached source while any of them lives, other
// URLs go to the image providers uncached, ".dds" files are their base name's texture or its
// "_alt" variant, and images make their textures through the texture manager at first use.
#include "interface/movies/render/UIImageCreator.h"

#include "interface/kit/KitLoader.h"
#include "interface/kit/KitTaskManager.h"
#include "core/resource/archive/ArchiveTestSupport.h"
#include "interface/movies/ResourceFileOpener.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/UIImageSource.h"
#include "interface/movies/render/UITexturePairSource.h"
#include "render/device/DeviceTestSupport.h"
#include "render/device/f3dTexture.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/TextureResource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using movies::UIImageSource;
using movies::UITextureImage;

struct RecordingImages final : movies::UIImageProvider
{
    uint64_t HandleImageRequest(const char* rest) override
    {
        requests.push_back(rest);
        return 0;
    }
    bool IsAvailable(const SymbolHandle&) override { return true; }
    void Request(const SymbolHandle&, movies::UIImageListener*) override {}
    void CancelRequest(const SymbolHandle&, movies::UIImageListener*) override {}
    void Acquire(const SymbolHandle&) override {}
    void ReleaseImage(const SymbolHandle&) override {}
    std::vector<std::string> requests;
};

class UIImageCreatorTest : public ArchiveTest
{
protected:
    void SetUp() override
    {
        ArchiveTest::SetUp();
        SymbolTable::CreateGlobal();
        textureType = new BlobType("Texture", "tex");
        root = new ResourceContext(1);
        // Texture records as the creator reads them (no device texture in these).
        ArchiveWriter::ArchiveDesc desc;
        const uint32_t type = ArchiveWriter::FindOrAddType(desc, {"Test", "Texture", "tex", 1});
        ArchiveWriter::PartDesc main;
        main.name = "main";
        for (const char* name : {"Panel", "Icon_alt", "Both", "Both_alt"})
        {
            const uint32_t entry = uint32_t(desc.entries.size());
            desc.entries.push_back({name, type});
            main.links.push_back({entry, uint32_t(main.blocks.size()), 0});
            main.blocks.push_back({Zeros(24), 16, entry, {}});
        }
        desc.parts.push_back(main);
        Write("textures", desc);
        handle = Load("textures");
        ASSERT_NE(handle, nullptr);
        root->SetSlot(0, handle);
    }
    void TearDown() override
    {
        root->SetSlot(0, nullptr);
        Unload(handle);
        Release(root);
        delete textureType;
        SymbolTable::ReleaseGlobal();
        ArchiveTest::TearDown();
    }
    static UITextureImage* AsTextureImage(uikit::Image* image) { return static_cast<UITextureImage*>(image); }

    BlobType* textureType = nullptr;
    ResourceContext* root = nullptr;
    ResourceArchiveHandle* handle = nullptr;
};

TEST_F(UIImageCreatorTest, ResourceImagesOfOneNameShareTheirCachedSourceWhileAnyLives)
{
    movies::BackEndTextureManager textures(nullptr, nullptr);
    auto* creator = new movies::UIImageCreator(&textures, root, nullptr);
    uikit::Image* a = creator->LoadProtocolImage("img://Res:Panel");
    uikit::Image* b = creator->LoadProtocolImage("img://res:Panel");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(AsTextureImage(a)->Source(), AsTextureImage(b)->Source());
    EXPECT_EQ(AsTextureImage(a)->Source()->GetKind(), UIImageSource::kResource);
    EXPECT_TRUE(AsTextureImage(a)->Source()->MainResolved());
    EXPECT_EQ(creator->CachedCount(), 1u);
    // A name that never resolves is cached all the same.
    uikit::Image* missing = creator->LoadProtocolImage("img://res:Nothing");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(AsTextureImage(missing)->Source()->MainResolved());
    EXPECT_EQ(creator->CachedCount(), 2u);
    missing->Release();
    // The texture is made at first use and listed while it lives.
    movies::BackEndTexture* texture = AsTextureImage(a)->GetTexture(&textures);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetState(), movies::BackEndTexture::kStateCreated);
    EXPECT_EQ(texture->ImageSource(), AsTextureImage(a)->Source());
    EXPECT_EQ(AsTextureImage(a)->GetTexture(&textures), texture);
    EXPECT_EQ(textures.LiveCount(), 1u);
    a->Release();
    EXPECT_EQ(creator->CachedCount(), 1u) << "the other image still holds it";
    EXPECT_EQ(textures.LiveCount(), 0u);
    b->Release();
    EXPECT_EQ(creator->CachedCount(), 0u) << "the last image gone empties the entry";
    uikit::Image* again = creator->LoadProtocolImage("img://res:Panel");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(creator->CachedCount(), 1u);
    again->Release();
    creator->Release();
}

// With the kit's loader threads, an engine texture's image asks for its texture from one of them:
// the request is with the manager when the load returns, the next service makes the texture (a
// creation queued from another thread) and the first draw finds it; a draw before the service
// makes its own, and the request then makes none. The request keeps its image alive.
TEST_F(UIImageCreatorTest, ResourceImagesAskForTheirTexturesFromTheLoaderThreads)
{
    movies::BackEndTextureManager textures(nullptr, nullptr);
    auto* tasks = new uikit::ThreadedTaskManager(256 * 1024);
    ASSERT_TRUE(tasks->AddWorkerThreads(uikit::kLoadTaskMask, 1, 0, 0));
    auto* creator = new movies::UIImageCreator(&textures, root, nullptr);
    creator->SetLoaderTasks(tasks);
    tasks->Release();  // the creator's reference keeps the threads
    uikit::Image* a = creator->LoadProtocolImage("img://Res:Panel");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(textures.PendingDeferredCount(), 1u);
    EXPECT_EQ(textures.LiveCount(), 0u) << "nothing made before the render thread's service";
    textures.ServiceTextureQueues();
    EXPECT_EQ(textures.PendingDeferredCount(), 0u);
    EXPECT_EQ(textures.QueuedCreationCount(), 1u);
    ASSERT_EQ(textures.LiveCount(), 1u);
    movies::BackEndTexture* texture = AsTextureImage(a)->GetTexture(&textures);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->ImageSource(), AsTextureImage(a)->Source());
    EXPECT_EQ(textures.SourceTextureCreations(), 1u) << "the draw found the requested texture";

    uikit::Image* b = creator->LoadProtocolImage("img://res:Panel");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(AsTextureImage(b)->GetTexture(&textures), nullptr);
    textures.ServiceTextureQueues();
    EXPECT_EQ(textures.QueuedCreationCount(), 1u) << "the draw came first";
    EXPECT_EQ(textures.LiveCount(), 2u);

    uikit::Image* c = creator->LoadProtocolImage("img://res:Both");
    ASSERT_NE(c, nullptr);
    c->Release();
    EXPECT_EQ(creator->CachedCount(), 2u) << "the request still holds the image";
    textures.ServiceTextureQueues();
    EXPECT_EQ(textures.QueuedCreationCount(), 2u);
    EXPECT_EQ(textures.LiveCount(), 2u) << "its texture went with the image";
    EXPECT_EQ(creator->CachedCount(), 1u);

    // Loader threads that are shut down take no request: the first draw makes the texture.
    creator->LoaderTasks()->Shutdown();
    uikit::Image* d = creator->LoadProtocolImage("img://res:Both");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(textures.PendingDeferredCount(), 0u);
    EXPECT_NE(AsTextureImage(d)->GetTexture(&textures), nullptr);
    for (uikit::Image* image : {a, b, d})
        image->Release();
    creator->Release();
    EXPECT_EQ(textures.LiveCount(), 0u);
}

TEST_F(UIImageCreatorTest, ProviderURLsGoToTheImageDispatchUncachedAndNeedTheGameInterface)
{
    auto* creator = new movies::UIImageCreator(nullptr, root, nullptr);
    EXPECT_EQ(creator->LoadProtocolImage("img://shop:Hat"), nullptr) << "no game interface yet";
    movies::UIGameInterface game(nullptr);
    RecordingImages images;
    game.RegisterImageProvider(SymbolHandle("shop"), &images);
    creator->SetGameInterface(&game);
    uikit::Image* hat = creator->LoadProtocolImage("img://shop:Hat");
    uikit::Image* again = creator->LoadProtocolImage("img://shop:Hat");
    ASSERT_TRUE(hat && again);
    EXPECT_EQ(images.requests, (std::vector<std::string>{"Hat", "Hat"}));
    EXPECT_NE(AsTextureImage(hat)->Source(), AsTextureImage(again)->Source());
    EXPECT_EQ(AsTextureImage(hat)->Source()->GetKind(), UIImageSource::kEngineTexture);
    EXPECT_EQ(creator->CachedCount(), 0u);
    hat->Release();
    again->Release();
    game.RegisterImageProvider(SymbolHandle("shop"), nullptr);
    creator->Release();
}

TEST_F(UIImageCreatorTest, DdsFilesUseTheirBaseNameThenItsAlternate)
{
    auto* creator = new movies::UIImageCreator(nullptr, root, nullptr);
    uikit::Image* panel = creator->LoadImageFile("ui/menus\\Panel.DDS");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(AsTextureImage(panel)->Source()->GetKind(), UIImageSource::kResourceWithAlternate);
    EXPECT_TRUE(AsTextureImage(panel)->Source()->MainResolved());
    uikit::Image* icon = creator->LoadImageFile("art/Icon.dds");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(AsTextureImage(icon)->Source()->MainResolved());
    EXPECT_TRUE(AsTextureImage(icon)->Source()->AlternateResolved()) << "only the \"_alt\" texture exists";
    uikit::Image* panelAgain = creator->LoadImageFile("Panel.dds");
    ASSERT_NE(panelAgain, nullptr);
    EXPECT_EQ(AsTextureImage(panelAgain)->Source(), AsTextureImage(panel)->Source());
    EXPECT_EQ(creator->CachedCount(), 2u);
    EXPECT_EQ(creator->LoadImageFile("Missing.dds"), nullptr) << "neither texture: no image";
    EXPECT_EQ(creator->LoadImageFile("Panel.png"), nullptr) << "other files are the kit's to decode";
    EXPECT_EQ(creator->LoadImageFile("folder/.dds"), nullptr);
    panel->Release();
    icon->Release();
    panelAgain->Release();
    EXPECT_EQ(creator->CachedCount(), 0u);
    creator->Release();
}
// The holder answers for its source (here the fallback record an engine-texture source without a
// texture shows), keeps the source while it lives, and makes images named as it is or, without the
// kit's creation record, with the empty name; the creator asks for texture use 9 for use kind 3.
TEST_F(UIImageCreatorTest, AnImageHolderAnswersForItsSourceAndMakesItsImages)
{
    TextureLevelEntry levels[2] = {{64, 32, 2, 1}, {32, 16, 1, 1}};
    TextureResource fallback{};
    fallback.levels = levels;
    fallback.levelCount = 2;
    fallback.format = 74;
    UIImageSource* source = UIImageSource::MakeEngineTexture(nullptr, &fallback);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(movies::UIImageHolder::Make(nullptr, SymbolHandle("x")), nullptr);
    movies::UIImageHolder* holder = movies::UIImageHolder::Make(source, SymbolHandle("img://shop:Hat"));
    ASSERT_NE(holder, nullptr);
    source->Release();  // the holder's reference keeps it
    EXPECT_EQ(holder->Width(), 64u);
    EXPECT_EQ(holder->Height(), 32u);
    EXPECT_EQ(holder->MipCount(), 2u);
    EXPECT_EQ(holder->Format(), 1u);

    auto* creator = new movies::UIImageCreator(nullptr, root, nullptr);
    uikit::Image* glyphs = creator->CreateImage(*holder, movies::UIImageCreator::kUseKindGlyphs);
    uikit::Image* plain = creator->CreateImage(*holder, 1);
    UITextureImage* unnamed = holder->CreateImage();
    ASSERT_TRUE(glyphs && plain && unnamed);
    EXPECT_EQ(AsTextureImage(glyphs)->TextureUse(), 9u);
    EXPECT_EQ(AsTextureImage(plain)->TextureUse(), 0u);
    EXPECT_EQ(AsTextureImage(glyphs)->Name(), SymbolHandle("img://shop:Hat"));
    EXPECT_TRUE(unnamed->Name().IsNull());
    EXPECT_EQ(unnamed->TextureUse(), 0u);
    EXPECT_EQ(unnamed->Source(), holder->Source());
    EXPECT_EQ(unnamed->Requests(), nullptr) << "no creation record, no request interface";
    EXPECT_EQ(unnamed->KitWord(), 0u);
    EXPECT_EQ(AsTextureImage(glyphs)->KitWord(), 0u);
    EXPECT_EQ(glyphs->Width(), 64u);
    holder->Release();
    // The images keep the source after the holder went (asan checks the source's last release).
    EXPECT_EQ(plain->Height(), 32u);
    glyphs->Release();
    plain->Release();
    unnamed->Release();
    creator->Release();
}
// The opener of the texture-pair tests: answers every path with the pair of its base name and
// records what it was asked.
struct PairOpener final : uikit::FileOpener
{
    explicit PairOpener(ResourceContext* root) : root(root) {}
    uikit::File* OpenFile(const char* path, int32_t flags, int32_t mode) override
    {
        asked.push_back(path);
        this->flags = flags;
        this->mode = mode;
        return new movies::TexturePairFile(path, root, answer);
    }
    ResourceContext* root;
    fStringA answer;
    std::vector<std::string> asked;
    int32_t flags = 0, mode = 0;
};

// A texture pair shows its main texture alone, both with the "_alt" one, or the fallback's device
// texture when the main one is not there (no image without a fallback); its texture is made with
// use bit 8 and keeps no image, its sources are never cached. The creator reaches it through the
// file opener for a ".dds" name it found in neither texture.
TEST_F(UIImageCreatorTest, TexturePairsShowTheTextureThatResolvesThroughANewTexture)
{
    RecordingDeviceScope scope;
    ASSERT_NE(scope.device, nullptr);
    movies::BackEndTextureManager textures(scope.device, nullptr);
    // The loaded records get a level table (their archive bytes have none).
    TextureLevelEntry levels[1] = {{16, 8, 1, 1}};
    std::vector<TextureResource*> patched;
    for (const char* name : {"Panel", "Both", "Icon_alt"})
    {
        ResourceReference ref(fStringA((std::string(name) + ":tex").c_str()), root);
        auto* record = static_cast<TextureResource*>(ref.Data());
        ASSERT_NE(record, nullptr) << name;
        record->levels = levels;
        record->levelCount = 1;
        record->format = 74;
        patched.push_back(record);
    }
    TextureLevelEntry fallbackLevels[1] = {{4, 4, 1, 1}};
    TextureResource fallback{};
    fallback.texture = scope.device->CreateTexture2D(59, 4, 4, 1, 0, 0, 1, nullptr);
    ASSERT_NE(fallback.texture, nullptr);
    fallback.levels = fallbackLevels;
    fallback.levelCount = 1;
    fallback.format = 59;

    struct Case
    {
        const char* base;
        const TextureResource* fallback;
        bool image;
        UIImageSource::Kind kind;
        uint32_t width;
    };
    const Case cases[] = {
        {"Panel", &fallback, true, UIImageSource::kResource, 16},
        {"Both", &fallback, true, UIImageSource::kResourceWithAlternate, 16},
        // Only "_alt": its size, but the fallback shows (no image without one).
        {"Icon", &fallback, true, UIImageSource::kEngineTexture, 16},
        {"Icon", nullptr, false, UIImageSource::kResource, 16},
        {"Missing", nullptr, false, UIImageSource::kResource, 0},
    };
    for (const Case& c : cases)
    {
        auto* file = new movies::TexturePairFile(c.base, root, fStringA(c.base));
        movies::UITexturePairSource* pair = movies::UITexturePairSource::Make(file, c.fallback);
        file->Release();  // the source keeps it
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->Width(), c.width) << c.base;
        EXPECT_EQ(pair->KitFormat(), c.width ? 1u : 0u) << c.base;
        EXPECT_EQ(pair->CreateImage(nullptr, 0), nullptr);
        UITextureImage* image = pair->CreateImage(&textures, 2);
        pair->Release();
        ASSERT_EQ(image != nullptr, c.image) << c.base;
        EXPECT_EQ(textures.LiveCount(), c.image ? 1u : 0u) << c.base << ": a texture without an image is dropped";
        if (!image)
            continue;
        movies::BackEndTexture* texture = image->GetTexture(nullptr);
        ASSERT_NE(texture, nullptr) << "the image holds its texture from the start";
        EXPECT_EQ(texture->Usage(), 2u | movies::BackEndTexture::kUsageNoImage);
        EXPECT_EQ(image->TextureUse(), 2u | movies::BackEndTexture::kUsageNoImage);
        EXPECT_FALSE(texture->HasImage());
        EXPECT_EQ(texture->GetState(), movies::BackEndTexture::kStateCreated);
        ASSERT_NE(texture->ImageSource(), nullptr);
        EXPECT_EQ(texture->ImageSource()->GetKind(), c.kind) << c.base;
        EXPECT_EQ(image->Source(), texture->ImageSource());
        EXPECT_EQ(image->Width(), c.width);
        EXPECT_EQ(image->KitWord(), 0u);
        // Only the source over the fallback shows it; the manager counts its texture so.
        const bool showsFallback = c.kind == UIImageSource::kEngineTexture;
        EXPECT_EQ(texture->ImageSource()->ShowsFallback(), showsFallback) << c.base;
        EXPECT_EQ(textures.LiveTexturesShowingFallback(), showsFallback ? 1u : 0u) << c.base;
        // The image's requests reach its texture manager and run at its next service.
        struct Request final : movies::BackEndDeferredRequest
        {
            movies::BackEndTextureManager* ranWith = nullptr;
            bool released = false;
            void Run(movies::BackEndTextureManager& manager) override { ranWith = &manager; }
            void Release() override { released = true; }
        } request;
        ASSERT_EQ(image->Requests(), &textures);
        image->Requests()->AddDeferredRequest(&request);
        EXPECT_EQ(request.ranWith, nullptr);
        textures.ServiceTextureQueues();
        EXPECT_EQ(request.ranWith, &textures);
        EXPECT_TRUE(request.released);
        if (c.kind == UIImageSource::kEngineTexture)
        {
            EXPECT_EQ(texture->ImageSource()->ShownTexture(), fallback.texture);
        }
        image->Release();
        EXPECT_EQ(textures.LiveCount(), 0u);
    }

    // The creator: a name in neither texture goes to the opener (read, buffered, mode 0666), whose
    // pair loaded since becomes the image; nothing is cached. Without an opener: no image.
    auto* creator = new movies::UIImageCreator(&textures, root, &fallback);
    EXPECT_EQ(creator->LoadImageFile("ui/Late.dds"), nullptr);
    PairOpener opener(root);
    opener.answer = "Panel";
    creator->SetFileOpener(&opener);
    uikit::Image* late = creator->LoadImageFile("ui/Late.dds");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(opener.asked, (std::vector<std::string>{"ui/Late.dds"}));
    EXPECT_EQ(opener.flags, 33);
    EXPECT_EQ(opener.mode, 438);
    EXPECT_EQ(late->Width(), 16u);
    EXPECT_EQ(creator->CachedCount(), 0u);
    uikit::Image* found = creator->LoadImageFile("ui/Panel.dds");
    EXPECT_NE(found, nullptr);
    EXPECT_EQ(opener.asked.size(), 1u) << "found at once: the opener is not asked";
    EXPECT_EQ(AsTextureImage(late)->Requests(), &textures);
    if (found)
    {
        EXPECT_EQ(AsTextureImage(found)->Requests(), &textures) << "the creator's texture manager takes its requests";
        found->Release();
    }
    late->Release();
    creator->Release();
    for (TextureResource* record : patched)
    {
        record->levels = nullptr;
        record->levelCount = 0;
        record->format = 0;
    }
    fallback.texture->Release();
}
}  // namespace
