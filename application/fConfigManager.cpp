// Configuration groups and presets. Documents of presets are owned by their group; element
// lookups take the first child of a name, as every reader and writer here does.
#include "application/fConfigManager.h"

#include "application/TelemetryMessage.h"
#include "application/BaseGameLog.h"
#include "application/UserDataFolders.h"
#include "application/fConfigurable.h"
#include "data/xml/fXML.h"
#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLReader.h"
#include "kestro/src/core/content/ContentFaults.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/log/fLog.h"

#include <ovp/ovp.h>

#include <cctype>
#include <cstring>

namespace
{
// Sorts the shipped presets into groups by the root name of each document, lays each group's user
// file over them, and applies, switches and stores settings per configurable object. Load has to
// run first, because it creates the groups that the other calls look up. A group keeps two maps:
// preset name to document, and object name to current preset name. StoreAsCustom fills the
// object's element in the "Custom" document, and the manager then makes that preset current. Save
// goes through the second map, so an object without a recorded choice does not reach the user
// file.
constexpr uint64_t kFileBlock = 65536;
const char* const kPresetSuffix = ".config.xml";

fXMLNode* FirstChildNamed(const fXMLNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    for (fXMLNode* child : parent->GetChildren())
        if (fXMLNode::NameMatches(child->GetName(), name))
            return child;
    return nullptr;
}

// The caller owns the new document. Its root can be missing, in which case no name is set.
fXML* NewDocument(const fStringA& rootName)
{
    fXML* document = new fXML();
    if (document->GetRoot())
        document->GetRoot()->SetName(rootName);
    return document;
}

bool IsCustom(const fStringA& preset)
{
    // strcmp needs a real string, so a null text is tested first and counts as not custom.
    return preset.CStr() && strcmp(preset.CStr(), fConfigGroup::kCustom) == 0;
}

// The whole file, or false when it does not open or reads short.
bool ReadWhole(const fStringA& path, fStringA& text)
{
    fFile file(path, FileOpenRead, kFileBlock);
    if (!file.Open())
        return false;
    const int64_t size = file.GetSize();
    // The text is sized and made unique before the read writes into its buffer. A negative size or
    // a failed resize skips the read, and an empty file succeeds with empty text.
    bool ok = size >= 0 && text.Resize(static_cast<uint64_t>(size)) && text.MakeUnique();
    if (ok && size > 0)
        ok = file.Read(text.MutableText(), static_cast<uint64_t>(size)) == size;
    file.Close();
    return ok;
}

// "High.config.xml" gives "High".
fStringA PresetNameOf(const fStringA& fileName)
{
    // The name must end in the suffix, which the search pattern in Load ensures; with a shorter
    // name the unsigned subtraction would wrap. "High.config.xml" has 15 characters and the suffix
    // 11, so the first 4 are kept.
    const uint64_t suffix = strlen(kPresetSuffix);
    return fileName.Substring(0, fileName.Length() - suffix);
}

void SendPresetChange(const char* group, const char* object, const fStringA& preset)
{
    TelemetryMessage* message = nullptr;
    TelemetryMessage::Create(message);
    // The message goes out only when both the key and the value were added; it is released in
    // either case.
    if (message->AddKey(String::Format("ConfigPreset %s/%s", group, object)) && message->AddString(preset))
        message->Send();
    message->Release();
}

// One event keyed "Config <group>/<object>" with a map of the settings that differ from
// `previous` (all of them when there was none); nothing is sent when none differs or any step
// of building the event failed.
void SendCustomChanges(const char* group, const char* object, const fXMLNode* element, const fXMLNode* previous)
{
    TelemetryMessage* message = nullptr;
    TelemetryMessage::Create(message);
    const TelemetryClientApi& client = fTelemetryClient();
    bool ok = message->AddKey(String::Format("Config %s/%s", group, object));
    ok = ok && message->Handle() && client.msgBeginMap(message->Handle()) == 0;
    uint32_t changed = 0;
    for (const fXMLNode* setting : element->GetChildren())
    {
        // Without an earlier element the lookup gives null and the setting counts as changed. If
        // the old element held 1 for a setting and the new one holds 2, it is added to the map; an
        // equal one is skipped. Settings found only in the old element are not reported, since the
        // loop walks the new one.
        const fXMLNode* before = FirstChildNamed(previous, setting->GetName().CStr());
        if (before && before->Equals(*setting))
            continue;
        ok = ok && message->AddKey(setting->GetName()) && message->AddString(setting->GetText().GetValue());
        ++changed;
    }
    ok = ok && client.msgEndMap(message->Handle()) == 0;
    if (ok && changed > 0)
        message->Send();
    message->Release();
}
} // namespace

// The map holds plain pointers, so the documents the group took over are deleted here.
fConfigGroup::~fConfigGroup()
{
    for (auto* n = m_presets.Begin(); n; n = m_presets.Next(n))
        delete n->value;
}

void fConfigGroup::AddPreset(const fStringA& name, fXML* document)
{
    // The caller gives up the document in both cases and must not use it after the call, since a
    // duplicate is deleted at once.
    if (m_presets.Find(name))
    {
        delete document;
        return;
    }
    m_presets.Insert(name, document);
}

fXML* fConfigGroup::FindPreset(const fStringA& name) const
{
    fXML* const* document = m_presets.Find(name);
    return document ? *document : nullptr;
}

const fStringA* fConfigGroup::CurrentPreset(const char* objectName) const
{
    return m_current.Find(fStringA(objectName));
}

bool fConfigGroup::Init(const fStringA& name, fFile* userFile)
{
    const fStringA custom(kCustom);
    // If a shipped preset is itself called "Custom", Load has already added it; AddPreset then
    // drops this empty document and the shipped values stay.
    AddPreset(custom, NewDocument(name));
    fXMLNode* customRoot = FindPreset(custom)->GetRoot();
    if (!userFile)
        return true;
    // A file that starts with white space is not a document: the group keeps no current presets.
    char first = 0;
    // One byte is read as a test, then the position goes back to 0 so that the parser sees the
    // whole document. An empty file yields no byte and fails here too.
    if (userFile->Read(&first, 1) != 1 || isspace(static_cast<unsigned char>(first)) || userFile->SetPosition(0) != 0)
        return false;
    fXML user;
    if (!user.Load(userFile) || !user.GetRoot())
        return false;
    // The fallback comes from the shipped presets, so they must have been added before Init runs.
    fStringA fallback;
    GetDefaultPresetName(fallback);
    for (const fXMLNode* element : user.GetRoot()->GetChildren())
    {
        fStringA preset = fallback;
        fXMLAttribute* attribute = nullptr;
        if (element->GetAttributes().Find("preset", &attribute) && !attribute->GetValue().IsEmpty())
            preset = attribute->GetValue();
        // With presets "High" and "Low" loaded, an element that asks for "Ultra" gets the
        // fallback, as does one with no preset attribute or an empty one.
        if (!FindPreset(preset))
            preset = fallback;
        // Values are taken over only for objects whose preset is "Custom"; for the others the
        // element carries just the choice.
        if (IsCustom(preset) && customRoot)
        {
            // The user's values win over a shipped "Custom" element of the same object: apply
            // and save read the first element of a name.
            fXMLNode* target = FirstChildNamed(customRoot, element->GetName().CStr());
            if (target || customRoot->AddChild(element->GetName(), &target))
                target->Assign(*element);
        }
        m_current[element->GetName()] = preset;
    }
    return true;
}

void fConfigGroup::GetPresetNames(fArray<fStringA>& out) const
{
    for (auto* n = m_presets.Begin(); n; n = m_presets.Next(n))
        if (!IsCustom(n->key))
            out.PushBack(n->key);
}

void fConfigGroup::GetDefaultPresetName(fStringA& out) const
{
    out = fStringA();
    for (auto* n = m_presets.Begin(); n; n = m_presets.Next(n))
    {
        if (IsCustom(n->key))
            continue;
        // The first preset other than "Custom" serves as the answer until a marked one replaces
        // it. For the order Low, High (marked), Medium the result goes from Low to High and stays
        // there.
        if (out.IsEmpty())
            out = n->key;
        const fXMLNode* root = n->value->GetRoot();
        fXMLAttribute* mark = nullptr;
        if (root && root->GetAttributes().Find("default", &mark) && mark->GetBool())
            out = n->key;
    }
}

bool fConfigGroup::ApplyPreset(fConfigurable* object, const fStringA& preset)
{
    // False when the preset is unknown, when it has no element for this object, or when the
    // object's own Load fails. The recorded current preset is not changed.
    fXML* document = FindPreset(preset);
    if (!document)
        return false;
    fXMLNode* element = FirstChildNamed(document->GetRoot(), object->GetConfigName());
    return element && object->Load(element);
}

bool fConfigGroup::ApplyCurrentPreset(fConfigurable* object, fStringA& preset)
{
    // An object without a recorded choice uses the group's default, but that default is not
    // recorded. Save therefore writes nothing for it, and a different default shipped later takes
    // effect.
    if (const fStringA* current = CurrentPreset(object->GetConfigName()))
        preset = *current;
    else
        GetDefaultPresetName(preset);
    return ApplyPreset(object, preset);
}

bool fConfigGroup::SetCurrentPreset(fConfigurable* object, const fStringA& preset)
{
    if (!FindPreset(preset))
        return false;
    // The lookup creates an empty entry for an object that had no choice, so a first choice also
    // differs and is reported. The comparison must come before the assignment, which overwrites
    // the old name.
    fStringA& current = m_current[fStringA(object->GetConfigName())];
    if (!(current == preset) && object->ReportsConfigTelemetry())
        SendPresetChange(object->GetConfigGroupName(), object->GetConfigName(), preset);
    current = preset;
    return true;
}

bool fConfigGroup::StoreAsCustom(fConfigurable* object)
{
    fXML* custom = FindPreset(fStringA(kCustom));
    if (!custom || !custom->GetRoot())
        return false;
    fXMLNode* root = custom->GetRoot();
    fXMLNode* element = FirstChildNamed(root, object->GetConfigName());
    fXMLNode* previous = nullptr;
    if (element)
    {
        // The old values are copied before they are cleared, because the telemetry compares
        // against them. The copy is detached from the tree and belongs to this method, which
        // deletes it at the end.
        previous = fXMLNode::CreateCopy(*element, root->GetStore());
        if (previous)
            previous->SetParent(nullptr);
        // An object that appends its settings, as AddChildValue does, would otherwise leave the
        // old ones in front, and FindChildValue takes the first of a name.
        element->GetChildren().Clear();
    }
    else if (!root->AddChild(fStringA(object->GetConfigName()), &element))
    {
        return false;
    }
    const bool result = object->Save(element);
    // The report needs the element already refilled and the copy still alive, so it sits between
    // the object's Save and the deletion.
    if (object->ReportsConfigTelemetry())
        SendCustomChanges(object->GetConfigGroupName(), object->GetConfigName(), element, previous);
    if (previous)
        fXMLNode::Delete(previous);
    return result;
}

bool fConfigGroup::Save(fFile* file, const fStringA& name)
{
    fXML document;
    fXMLNode* root = document.GetRoot();
    if (!root)
        return false;
    root->SetName(name);
    const fXML* custom = FindPreset(fStringA(kCustom));
    const fXMLNode* customRoot = custom ? custom->GetRoot() : nullptr;
    for (auto* n = m_current.Begin(); n; n = m_current.Next(n))
    {
        // Only an object on "Custom" has its values written. One on "High" gets an element with
        // just preset="High", so it keeps following the shipped preset when that changes.
        const fXMLNode* values = IsCustom(n->value) ? FirstChildNamed(customRoot, n->key.CStr()) : nullptr;
        fXMLNode* element = nullptr;
        if (!root->AddChild(n->key, &element))
            return false;
        if (values && !element->Assign(*values))
            return false;
        // The name and the preset attribute are set after Assign, so nothing copied from the
        // custom element can replace them.
        element->SetName(n->key);
        if (!element->SetAttribute(fStringA("preset"), n->value))
            return false;
    }
    return document.Save(file);
}

fConfigManager::~fConfigManager()
{
    // Groups made by Load are owned through this map; the default group is a plain member and goes
    // by itself.
    for (auto* n = m_groups.Begin(); n; n = m_groups.Next(n))
        delete n->value;
}

fStringA fConfigManager::UserFilePath(const fStringA& group)
{
    fStringA path = GetUserDataFolder(UserDataFolders::kConfig);
    path.Append(group);
    path.AppendCString(kPresetSuffix);
    return path;
}

namespace
{
// A preset is shipped content: one that does not load is named once and fails the run (its
// group would otherwise go without it, and the quit would write the group without its settings).
void RefusePreset(const fStringA& path, const char* why)
{
    fLogError(g_logBaseGame, "BaseGame", "Configuration preset '%s' refused: %s", path.CStr(), why);
    ContentFaults::Add();
}
} // namespace

void fConfigManager::Load()
{
    // One shipped file between the two passes: all files are read first, then parsed.
    struct Kept
    {
        fStringA preset;
        fStringA text;
        fStringA path;
    };
    fArray<Kept> kept;
    const fStringA folder("Config");
    for (fFileFind find(folder, fStringA("*.config.xml")); find.GetState(); find.Next())
    {
        if (find.GetKind() != FileKindFile)
            continue;
        fStringA path(folder);
        path.AppendCString("\\");
        path.Append(find.GetName());
        Kept file{PresetNameOf(find.GetName()), fStringA()};
        if (ReadWhole(path, file.text))
        {
            file.path = path;
            kept.PushBack(file);
        }
        else
            RefusePreset(path, "it cannot be read");
    }
    for (const Kept& file : kept)
    {
        fXML* document = new fXML(true);
        bool parsed = false;
        if (fXMLReader* reader = document->GetReader(); reader && reader->Begin())
        {
            // The text pointer can be null, so the parser is given an empty string in its place.
            parsed = reader->Parse(file.text.CStr() ? file.text.CStr() : "", file.text.Length(), nullptr, true);
            // End pairs with a successful Begin and runs whether or not the parse succeeded.
            reader->End();
        }
        if (!parsed || !document->GetRoot())
        {
            RefusePreset(file.path, "it is not a whole XML document");
            delete document;
            continue;
        }
        // This name is a reference into the document, so the group is found or inserted before
        // AddPreset, which may delete the document as a duplicate.
        const fStringA& group = document->GetRoot()->GetName();
        fConfigGroup** found = m_groups.Find(group);
        fConfigGroup* target = found ? *found : nullptr;
        if (!target)
        {
            target = new fConfigGroup();
            m_groups.Insert(group, target);
        }
        target->AddPreset(file.preset, document);
    }
    kept.Clear();
    for (auto* n = m_groups.Begin(); n; n = m_groups.Next(n))
    {
        const fStringA path = UserFilePath(n->key);
        bool read = true;
        {
            fFile user(path, FileOpenRead, kFileBlock);
            const bool open = fFileIO::FileExists(path) && user.Open();
            // A user who has no file yet passes null here; Init answers true to that, so nothing
            // is set aside and no error is logged.
            read = n->value->Init(n->key, open ? &user : nullptr);
            if (open)
                user.Close();
        }
        if (read)
            continue;
        // The next save writes the defaults in its place: the user's file is kept aside first,
        // so whatever it still holds is not lost.
        fStringA aside(path);
        aside.AppendCString(".damaged");
        if (fFileIO::ReplaceFile(path, aside))
            fLogError(g_logBaseGame, "BaseGame", "User configuration '%s' cannot be read: kept as '%s', defaults used",
                      path.CStr(), aside.CStr());
        else
            fLogError(g_logBaseGame, "BaseGame", "User configuration '%s' cannot be read: defaults used", path.CStr());
    }
}

void fConfigManager::Save()
{
    for (auto* n = m_groups.Begin(); n; n = m_groups.Next(n))
    {
        const fStringA path = UserFilePath(n->key);
        fStringA temporary(path);
        temporary.AppendCString(".new");
        bool written = false;
        {
            fFile file(temporary, FileOpenWrite | FileOpenCreate, kFileBlock);
            if (file.Open())
            {
                written = n->value->Save(&file, n->key);
                // Close is called even when writing failed, and a failed close counts as a failed
                // write.
                written = file.Close() && written;
            }
        }
        // A failed write skips the replacement, so the existing file is not touched, and the
        // temporary file is removed. The same happens when the replacement itself fails.
        if (!written || !fFileIO::ReplaceFile(temporary, path))
            fFileIO::DeleteFile(temporary);
    }
}

fConfigGroup* fConfigManager::FindGroup(const char* name)
{
    fConfigGroup* group = LookupGroup(name);
    // For an unknown group, ApplyCurrentPreset reaches the default group, gets an empty preset
    // name, finds no document and returns false, so it needs no null test.
    return group ? group : &m_defaultGroup;
}

fConfigGroup* fConfigManager::LookupGroup(const char* name) const
{
    if (!name)
        return nullptr;
    fConfigGroup* const* group = m_groups.Find(fStringA(name));
    return group ? *group : nullptr;
}

bool fConfigManager::ApplyCurrentPreset(fConfigurable* object, fStringA* preset)
{
    fStringA applied;
    const bool ok = FindGroup(object->GetConfigGroupName())->ApplyCurrentPreset(object, applied);
    // The group fills in the name it tried even on failure; the caller's string is changed only on
    // success.
    if (ok && preset)
        *preset = applied;
    return ok;
}

bool fConfigManager::SetCurrentPreset(fConfigurable* object, const fStringA& preset)
{
    // LookupGroup is used rather than FindGroup so that no choice lands in the default group,
    // which Save does not write.
    fConfigGroup* group = LookupGroup(object->GetConfigGroupName());
    return group && group->SetCurrentPreset(object, preset);
}

bool fConfigManager::StoreAsCustom(fConfigurable* object)
{
    fConfigGroup* group = LookupGroup(object->GetConfigGroupName());
    // The values are stored before the preset is switched: if storing fails, the object keeps its
    // current preset.
    return group && group->StoreAsCustom(object) && SetCurrentPreset(object, fStringA(fConfigGroup::kCustom));
}
