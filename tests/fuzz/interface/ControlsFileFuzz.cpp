// Reads arbitrary bytes as XML; a LogicalControls or LogicalControlManager root is loaded into a
// controls manager as a file or the configuration would load it, and every defined button, value,
// axis and position is then asked of a context. Built with KESTRO_FUZZ_SEED_WRITER it writes
// controls documents as seeds.
#include "FuzzSeeds.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLReader.h"
#include "interface/input/ControlContext.h"
#include "interface/input/ControlSystem.h"
#include "interface/input/LogicalControlManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if KESTRO_FUZZ_SEED_WRITER
// One macro picks between two programs: a writer of two seed documents, and a fuzz entry point
// that carries one input from bytes to an updated control system. The parsed root goes into a
// manager that already holds the built-in keyboard and mouse, and a context is bound to that
// manager. The ids asked of the context run from zero to the counts the manager reports after
// loading, so the input decides how many there are. Registering the context comes last, followed
// by a single update of a sixtieth of a second.
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    // Both seeds share this body, and its definitions refer to one another by name: ZoomAxis uses
    // Confirm and Zoom, and Stick uses ZoomAxis for both of its axes.
    const char* body =
        "<LogicalButton Name=\"Confirm\"><Chord Transparent=\"true\"><Binding>KB_Key_Enter</Binding></Chord>"
        "<Chord><Binding>KB_Key_LeftControl</Binding><Binding>KB_Key_Z</Binding></Chord></LogicalButton>"
        "<LogicalValue Name=\"Zoom\"><Binding Invert=\"True\" Threshold=\"0.2\" Scale=\"2\">Mouse_ZAxis</Binding></LogicalValue>"
        "<LogicalAxis Name=\"ZoomAxis\"><LogicalButtonUP Name=\"Confirm\"/><LogicalValue Name=\"Zoom\"/></LogicalAxis>"
        "<LogicalPosition Name=\"Stick\"><LogicalAxisX Name=\"ZoomAxis\"/><LogicalAxisY Name=\"ZoomAxis\"/></LogicalPosition>";
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(FuzzBytes(std::string("<LogicalControls>") + body + "<Include File=\"Other.xml\"/></LogicalControls>"));
    seeds.push_back(FuzzBytes(std::string("<LogicalControlManager><InputDevice ID=\"Pad\" Type=\"XB360Pad\" "
                                          "StartBinding=\"But_Start\"><LogicalControl Name=\"Pad_A\" Threshold=\"0.5\">"
                                          "But_A</LogicalControl><AlternateID>Spare</AlternateID></InputDevice>"
                                          "<LogicalControls>") +
                              body + "</LogicalControls></LogicalControlManager>"));
    return FuzzWriteSeeds(argv[argc - 1], seeds);
}
#else
#include "FuzzEngineMemory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartEngineMemory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fXML document(true);
    fXMLReader* reader = document.GetReader();
    if (!reader || !reader->Begin())
        return 0;
    // The result of the parse is not consulted. Only a missing root ends the run, so whatever tree
    // the document holds goes on to be loaded.
    reader->Parse(reinterpret_cast<const char*>(data), size, nullptr, true);
    reader->End();
    fXMLNode* root = document.GetRoot();
    if (!root)
        return 0;
    LogicalControlManager definitions;
    definitions.AddDevice(LogicalControlManager::BuiltInKeyboard());
    definitions.AddDevice(LogicalControlManager::BuiltInMouse());
    // CStr() may give null, which strcmp must not receive, so a null name is compared as empty
    // text. A root with any name but LogicalControlManager is loaded as plain controls.
    if (std::strcmp(root->GetName().CStr() ? root->GetName().CStr() : "", "LogicalControlManager") == 0)
        definitions.Load(root);
    else
        definitions.LoadLogicalControls(root, false, fStringA(""));
    ControlSystem system;
    // Room for 64 state nodes plus one chunk header.
    fLockFreePool stateNodes(&fDefaultParentAllocator(), ControlContext::kStateNodeBytes,
                             64 * ControlContext::kStateNodeBytes + fLockFreePool::kChunkHeaderBytes);
    // The context is given pointers to locals of this function, so the reference taken below has
    // to be released before they go out of scope.
    ControlContext* context = new ControlContext(fStringA("Fuzz"), 0, &definitions, &system, &stateNodes);
    context->AddRef();
    context->SetDeviceSet(ControlContext::DeviceSetKind::All, nullptr, nullptr);
    for (int32_t id = 0; id < int32_t(definitions.PositionCount()); ++id)
        context->PositionById(id);
    for (int32_t id = 0; id < int32_t(definitions.AxisCount()); ++id)
        context->AxisById(id);
    for (int32_t id = 0; id < int32_t(definitions.ButtonCount()); ++id)
        context->ButtonById(id);
    for (int32_t id = 0; id < int32_t(definitions.ValueCount()); ++id)
        context->ValueById(id);
    context->Register();
    system.Update(1.0f / 60.0f);
    context->Release();
    return 0;
}
#endif
