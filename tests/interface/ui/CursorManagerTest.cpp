// The cursor manager against a model of its claim map: random claims of scripts (priorities 0 to
// 3, releases, collections) and of movies (priority 0, replaced, released, bindings destroyed
// while they hold claims); after every step the window shows what the lowest entry asks for, and
// every Update freed the clip before anything else.
#include "interface/movies/UIScriptBridgeRegistry.h"
#include "interface/ui/CursorManager.h"
#include "interface/ui/CursorManagerBinding.h"
#include "interface/ui/UICursorTokens.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Kestro::UserInterface;

namespace
{
struct Clip
{
    int32_t left, top, right, bottom;
};

// Keeps the last state it was given and one letter per changing call in ops: r for a freed clip, c
// for a new clip, m for a mode. The letters let a test check the order of calls, and an empty
// string shows that no Update ran. Reading the cursor position leaves no letter.
class RecordingWindow final : public CursorWindow
{
public:
    void ReleaseClip() override
    {
        ops.push_back('r');
        clipped = false;
    }
    bool GetCursorPosition(int32_t& px, int32_t& py) override
    {
        px = x;
        py = y;
        return true;
    }
    void ClipToClient(int32_t l, int32_t t, int32_t r, int32_t b) override
    {
        ops.push_back('c');
        clipped = true;
        clip = {l, t, r, b};
    }
    void SetCursorMode(int32_t m, uint64_t c) override
    {
        ops.push_back('m');
        mode = m;
        cursor = c;
    }
    std::string ops;
    int32_t x = 0, y = 0;
    bool clipped = false;
    Clip clip{};
    int32_t mode = -1;
    // No fake handle has this value, so a check of the cursor cannot pass before SetCursorMode has
    // run.
    uint64_t cursor = ~0ull;
};

// Cursor handles are fake numbers: the manager hands them to no back end here.
const char* const kCursorNames[3] = {"pointer", "hand_grab", "delete"};

// Each test pairs Make with Drop inside its body. The manager's cursor set holds symbol names, so
// it has to go before TearDown releases the symbol table.
struct CursorManagerClaims : ::testing::Test
{
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }

    // A manager over a recording window with three cursors (handles 1 to 3); the platform back
    // end must not see the fake handles, so they are taken out before the manager goes.
    CursorManager* Make(bool withDefault)
    {
        // The fixture keeps this pointer only to read the record and does not delete the window
        // itself; treat it as stale after Drop until the next Make.
        window = new RecordingWindow;
        manager = new CursorManager(window);
        // Handles start at 1 because 0 is what FindCursor answers for a name it does not have.
        for (uint64_t i = 0; i < 3; ++i)
            manager->AddCursor(SymbolHandle(kCursorNames[i]), i + 1);
        if (withDefault)
            manager->SetDefaultCursor(SymbolHandle("pointer"));
        // Brings the window to its state without claims, so tests can check it before the first
        // claim is made.
        manager->Update();
        return manager;
    }
    void Drop()
    {
        for (const char* name : kCursorNames)
            manager->AddCursor(SymbolHandle(name), 0);
        delete manager;
        manager = nullptr;
    }
    // Calls the binding as a movie would. The method number travels in the call's user data
    // pointer: 0 captures, 1 requests the named cursor, 2 withdraws the capture, 3 withdraws the
    // request. Without an argument the call carries a null pointer and a count of 0.
    void Call(CursorManagerMovieBinding& binding, uint32_t method, const char* argument = nullptr)
    {
        uikit::Value arg;
        if (argument)
            arg.SetString(argument);
        uikit::Value result;
        const uikit::FunctionCall call{nullptr, nullptr, argument ? &arg : nullptr, argument ? 1u : 0u, &result,
                                       reinterpret_cast<void*>(uintptr_t(method))};
        binding.Call(call);
    }

    RecordingWindow* window = nullptr;
    CursorManager* manager = nullptr;
};
}  // namespace

TEST_F(CursorManagerClaims, TheDefaultShowsWithoutClaimsAndTheLowestClaimWins)
{
    Make(true);
    EXPECT_EQ(window->mode, kCursorCustom);
    EXPECT_EQ(window->cursor, 1u);
    Drop();

    Make(false);
    EXPECT_EQ(window->mode, kCursorArrow) << "no default name: the system arrow";
    // A capture at the camera's priority and a request at the editor's: hidden and pinned; the
    // request shows once the capture goes, and the clip is gone with it.
    window->x = 40;
    window->y = 30;
    UICursorCaptureToken* capture = UICursorCaptureToken::Create(manager, 1);
    UICursorRequestToken* request = UICursorRequestToken::Create(manager, 3, SymbolHandle("hand_grab"));
    capture->AddRef();
    request->AddRef();
    EXPECT_EQ(window->mode, kCursorHidden);
    ASSERT_TRUE(window->clipped);
    // The clip is a box one pixel to each side of the cursor: (40, 30) gives left 39, top 29,
    // right 41, bottom 31.
    EXPECT_EQ(window->clip.left, 39);
    EXPECT_EQ(window->clip.bottom, 31);
    // Release withdraws the claim while the token lives on; ReleaseRef, further down, gives up the
    // reference.
    capture->Release();
    EXPECT_FALSE(window->clipped);
    EXPECT_EQ(window->mode, kCursorCustom);
    EXPECT_EQ(window->cursor, 2u);
    // At the client origin the box is (0, 0, 1, 1).
    window->x = window->y = 0;
    // Priority 2 beats the request still held at 3, so this capture takes effect. Left and top
    // stop at 0 where x - 1 would give -1.
    UICursorCaptureToken* origin = UICursorCaptureToken::Create(manager, 2);
    origin->AddRef();
    EXPECT_EQ(window->clip.left, 0);
    EXPECT_EQ(window->clip.top, 0);
    EXPECT_EQ(window->clip.right, 1);
    EXPECT_EQ(window->clip.bottom, 1);
    origin->ReleaseRef();
    // A name the set does not hold shows the arrow.
    UICursorRequestToken* unknown = UICursorRequestToken::Create(manager, 0, SymbolHandle("crosshair"));
    unknown->AddRef();
    // The entry at priority 0 wins even though its name is unknown; the manager does not fall
    // through to the good request at 3.
    EXPECT_EQ(window->mode, kCursorArrow);
    unknown->ReleaseRef();
    EXPECT_EQ(window->cursor, 2u);
    // This token's claim went with Release above, so only the object is left to let go.
    capture->ReleaseRef();
    request->ReleaseRef();
    EXPECT_EQ(manager->ClaimCount(), 0u);
    Drop();
}

// A named request holds its name once: the caller's reference moves into it and goes with it; the
// cursor set's look-up consumes the name it is given, found or not; a movie's request withdraws
// with its binding and gives its name back.
TEST_F(CursorManagerClaims, ANamedRequestHoldsItsNameOnceAndTheLookUpConsumesIt)
{
    Make(false);
    const auto refs = [](uint16_t id) { return SymbolTable::Global()->RefCount(id); };
    SymbolHandle name("hand_grab");
    const uint16_t id = name.Id();
    // Counts the local handle's reference along with the one the cursor set holds.
    const int32_t before = refs(id);
    // The cast to an rvalue moves the handle: its reference changes hands, so the count stays the
    // same and the local name is left null.
    UICursorRequestToken* token = UICursorRequestToken::Create(manager, 1, static_cast<SymbolHandle&&>(name));
    ASSERT_NE(token, nullptr);
    token->AddRef();
    EXPECT_TRUE(name.IsNull()) << "the caller's reference went into the request";
    EXPECT_EQ(refs(id), before) << "the request's one reference is the caller's";
    EXPECT_EQ(window->cursor, 2u);
    token->ReleaseRef();
    EXPECT_EQ(refs(id), before - 1) << "the request's reference goes with it; the set keeps its own";

    SymbolHandle found("delete"), lost("nowhere");
    // The copy raises the count to 2 and keeps the symbol alive, so its count can still be read
    // once the look-up has released the other reference.
    const SymbolHandle kept = lost;
    const uint16_t lostId = lost.Id();
    ASSERT_EQ(refs(lostId), 2);
    EXPECT_EQ(manager->FindCursor(static_cast<SymbolHandle&&>(found)), 3u);
    EXPECT_TRUE(found.IsNull());
    EXPECT_EQ(manager->FindCursor(static_cast<SymbolHandle&&>(lost)), 0u) << "a missing name answers none";
    EXPECT_TRUE(lost.IsNull());
    EXPECT_EQ(refs(lostId), 1) << "and is released: only the test's own copy is left";

    movies::UIScriptBridgeRegistry registry(nullptr, nullptr, nullptr, 0u);
    // A plain pointer, so that the test picks the moment of destruction while the claim is still
    // held.
    auto* binding = new CursorManagerMovieBinding(registry, manager);
    // The temporary handle is gone after this statement; the id stays valid because the cursor set
    // still holds "pointer".
    const uint16_t pointer = SymbolHandle("pointer").Id();
    const int32_t pointerBefore = refs(pointer);
    Call(*binding, 1, "pointer");
    EXPECT_EQ(manager->ClaimCount(), 1u);
    EXPECT_EQ(refs(pointer), pointerBefore + 1) << "the movie's request holds one reference";
    delete binding;
    EXPECT_EQ(manager->ClaimCount(), 0u) << "a destroyed binding leaves no request behind";
    EXPECT_EQ(refs(pointer), pointerBefore);
    Drop();
}

TEST_F(CursorManagerClaims, RandomClaimsOfScriptsAndMoviesMatchTheModel)
{
    // Model: priority -> owner (a token's id, or a binding's id and which handler).
    struct Owner
    {
        int kind;  // 0 capture token, 1 request token, 2 binding capture, 3 binding request
        int id;
        std::string cursor;
        // The cursor name is left out, so an owner can be looked for with an empty name.
        bool operator==(const Owner& o) const { return kind == o.kind && id == o.id; }
    };
    // A fixed seed repeats the same claims on each run, so a failing step can be reached again.
    // Adding or removing a draw changes all the steps after it.
    std::mt19937 random(156);
    for (int run = 0; run < 20; ++run)
    {
        Make(run % 2 == 0);
        const bool withDefault = run % 2 == 0;
        // Sorted by priority, so begin() is the lowest entry, the one that must win.
        std::map<int32_t, Owner> model;
        struct LiveToken
        {
            bool capture;
            int id;
            int32_t priority;
            UICursorCaptureToken* c;
            UICursorRequestToken* r;
        };
        std::vector<LiveToken> tokens;
        struct LiveBinding
        {
            int id;
            // Held by pointer because the binding was given a reference to the registry: its
            // address must not change when the vector grows or the element is moved.
            std::unique_ptr<movies::UIScriptBridgeRegistry> registry;
            CursorManagerMovieBinding* binding;
            // Which calls this binding has made and not withdrawn. A flag stays true when another
            // owner takes over priority 0.
            bool capture = false, request = false;
        };
        std::vector<LiveBinding> bindings;
        int nextId = 1;
        for (int step = 0; step < 300; ++step)
        {
            // Only the calls of the current step are judged below.
            window->ops.clear();
            window->x = int32_t(random() % 50);
            window->y = int32_t(random() % 50);
            // Actions 0 and 1 create tokens, 2 releases one, 3 collects one, 4 creates a binding,
            // 5 to 8 call its methods 0 to 3, and 9 destroys one.
            const int action = int(random() % 10);
            const std::string name = kCursorNames[random() % 3];
            if (action <= 1)
            {
                const int32_t priority = int32_t(random() % 4);
                LiveToken t{action == 0, nextId++, priority, nullptr, nullptr};
                if (t.capture)
                    (t.c = UICursorCaptureToken::Create(manager, priority))->AddRef();
                else
                    (t.r = UICursorRequestToken::Create(manager, priority, SymbolHandle(name.c_str())))->AddRef();
                // A new claim replaces whatever stood at its priority. The earlier owner lives on
                // without an entry, which the collection and destruction steps below depend on.
                model[priority] = Owner{t.capture ? 0 : 1, t.id, name};
                tokens.push_back(t);
            }
            else if (action == 2 && !tokens.empty())
            {
                // Release goes by priority and not by owner: with tokens 5 and 8 both made at
                // priority 2, releasing 5 also drops the entry of 8. The token stays in the list
                // and may be released again, which still runs an Update.
                LiveToken& t = tokens[random() % tokens.size()];
                t.capture ? t.c->Release() : t.r->Release();
                model.erase(t.priority);
            }
            else if (action == 3 && !tokens.empty())
            {
                const size_t at = random() % tokens.size();
                // A copy, since the erase below would leave a reference pointing at another
                // element or past the end.
                LiveToken t = tokens[at];
                tokens.erase(tokens.begin() + long(at));
                // A native holder keeps it past the script's collection.
                t.capture ? t.c->AddRef() : t.r->AddRef();
                // Two releases for two references: the first leaves the native holder's, the
                // second lets the token go.
                t.capture ? t.c->ReleaseRef() : t.r->ReleaseRef();
                t.capture ? t.c->ReleaseRef() : t.r->ReleaseRef();
                // Unlike Release, the end of a token removes the entry only if it is still the
                // token's own.
                auto held = model.find(t.priority);
                if (held == model.end() || !(held->second == Owner{t.capture ? 0 : 1, t.id, ""}))
                {
                    EXPECT_TRUE(window->ops.empty()) << "a token that lost its entry leaves the map alone";
                    continue;
                }
                model.erase(held);
            }
            else if (action == 4)
            {
                LiveBinding b;
                b.id = nextId++;
                b.registry = std::make_unique<movies::UIScriptBridgeRegistry>(nullptr, nullptr, nullptr, 0u);
                b.binding = new CursorManagerMovieBinding(*b.registry, manager);
                bindings.push_back(std::move(b));
                continue;
            }
            else if (action >= 5 && action <= 8 && !bindings.empty())
            {
                LiveBinding& b = bindings[random() % bindings.size()];
                // Maps actions 5 to 8 onto methods 0 to 3.
                const uint32_t method = uint32_t(action - 5);
                Call(*b.binding, method, method == 1 ? name.c_str() : nullptr);
                if (method == 0 || method == 1)
                {
                    // Movie claims share priority 0, so a binding's request replaces its own
                    // capture as well as any token's claim there.
                    model[0] = Owner{method == 0 ? 2 : 3, b.id, name};
                    (method == 0 ? b.capture : b.request) = true;
                }
                else
                {
                    // Withdrawing asks only whether this binding has such a call outstanding, not
                    // whether the entry is still its own. If A captures and B then requests, A's
                    // withdrawal empties the entry B made.
                    bool& holds = method == 2 ? b.capture : b.request;
                    if (holds)
                        model.erase(0);
                    else
                        continue;  // nothing held: no Update
                    holds = false;
                }
            }
            else if (action == 9 && !bindings.empty())
            {
                // The movie's object dies with its claims.
                const size_t at = random() % bindings.size();
                // Moved out of the vector first, so the registry lives to the end of this block,
                // after the binding that refers to it is deleted.
                LiveBinding b = std::move(bindings[at]);
                bindings.erase(bindings.begin() + long(at));
                delete b.binding;
                auto held = model.find(0);
                // The id alone is enough: tokens and bindings draw from one counter, and the entry
                // may be either the capture or the request of this binding.
                if (held == model.end() || held->second.id != b.id)
                {
                    EXPECT_TRUE(window->ops.empty()) << "a newer claim keeps priority 0";
                    continue;
                }
                model.erase(held);
            }
            else
                continue;
            // Steps that must not run an Update have left through continue, so here an empty
            // record is an error. It is fatal because the first letter is read next.
            ASSERT_FALSE(window->ops.empty()) << step;
            EXPECT_EQ(window->ops[0], 'r') << "every Update frees the clip first, step " << step;
            EXPECT_EQ(manager->ClaimCount(), model.size()) << step;
            if (model.empty())
            {
                EXPECT_FALSE(window->clipped);
                EXPECT_EQ(window->mode, withDefault ? kCursorCustom : kCursorArrow) << step;
                // Without a default name the arrow is shown, and the cursor handle is not checked.
                if (withDefault)
                {
                    EXPECT_EQ(window->cursor, 1u);
                }
                continue;
            }
            // The model is not empty here, so begin() can be read.
            const Owner& winner = model.begin()->second;
            const bool capture = winner.kind == 0 || winner.kind == 2;
            EXPECT_EQ(manager->WinningPriority(), model.begin()->first) << step;
            EXPECT_EQ(window->clipped, capture) << step;
            if (capture)
            {
                EXPECT_EQ(window->mode, kCursorHidden) << step;
                // Only left and top are clamped: with the cursor at x = 0 the box runs from 0 to
                // 1, at x = 7 from 6 to 8.
                EXPECT_EQ(window->clip.left, std::max(window->x - 1, 0));
                EXPECT_EQ(window->clip.top, std::max(window->y - 1, 0));
                EXPECT_EQ(window->clip.right, window->x + 1);
            }
            else
            {
                EXPECT_EQ(window->mode, kCursorCustom) << step;
                EXPECT_EQ(window->cursor, manager->FindCursor(SymbolHandle(winner.cursor.c_str()))) << step;
            }
        }
        // Some of these tokens have already lost or released their entry; letting them go must not
        // disturb the count checked below.
        for (LiveToken& t : tokens)
            t.capture ? t.c->ReleaseRef() : t.r->ReleaseRef();
        // The bindings are deleted before clear() destroys the registries they refer to.
        for (LiveBinding& b : bindings)
            delete b.binding;
        bindings.clear();
        EXPECT_EQ(manager->ClaimCount(), 0u) << "every owner took its claims with it";
        Drop();
    }
}
