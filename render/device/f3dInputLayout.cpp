// Vertex declarations: the device's list of element lists, found by a walk under the state lock
// and shared while anybody holds them.
#include "render/device/f3dInputLayout.h"

#include "kestro/src/core/resource/f3dFormatInfo.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dShader.h"

#include <strings.h>

namespace
{
// "colour" in any case is the same semantic as "color".
const char* DeclarationSemantic(const char* name)
{
    // A null name reads as the empty one, so strcasecmp is not handed a null pointer.
    if (!name)
        return "";
    return strcasecmp(name, "colour") == 0 ? "color" : name;
}

uint16_t InternDeclarationName(const char* text)
{
    SymbolTable* table = SymbolTable::Global();
    // Without a table the handle is 0, which GetInputLayout and the destructor both read as "no
    // name held".
    return table ? table->Intern(text, table->Hash(text), false) : 0;
}
} // namespace

// Returns one reference for the caller to release, on a shared declaration or on a new one. A
// count of 0 is legal and gives a declaration with no elements.
f3dInputLayout* f3dDevice::GetInputLayout(const f3dVertexElementDesc* elements, uint32_t count, uint8_t streamKind)
{
    // elementCount is 8 bits wide, so 255 is the largest count it can hold.
    if (count > 255 || (count && !elements))
        return nullptr;
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += GetFormatElementSize(int32_t(elements[i].format), 0);
    // Held from the search to PushBack, so two threads asking for the same list cannot both miss
    // and add it twice.
    m_stateLock.Lock();
    for (f3dInputLayout* d : m_declarations)
    {
        if (d->elementCount != count || d->totalSize != uint16_t(total) || d->streamKind != streamKind)
            continue;
        bool same = true;
        for (uint32_t i = 0; i < count && same; ++i)
            same = d->elements[i].format == elements[i].format && d->elements[i].semanticIndex == elements[i].semanticIndex &&
                   strcasecmp(d->elements[i].semanticName, DeclarationSemantic(elements[i].semanticName)) == 0;
        if (same)
        {
            // The match may already stand at count 0, waiting to be destroyed. Taking the
            // reference under the lock revives it, and Retire then sees a nonzero count.
            d->AddRef();
            m_stateLock.Unlock();
            return d;
        }
    }
    auto* d = new f3dInputLayout(this);
    d->elementCount = uint8_t(count);
    d->totalSize = uint16_t(total);
    d->streamKind = streamKind;
    d->elements = count ? new f3dInputLayoutElement[count] : nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        f3dInputLayoutElement& e = d->elements[i];
        e.format = elements[i].format;
        e.semanticIndex = elements[i].semanticIndex;
        e.symbol = InternDeclarationName(DeclarationSemantic(elements[i].semanticName));
        SymbolTable* table = SymbolTable::Global();
        e.semanticName = table && e.symbol ? table->Text(e.symbol) : "";
    }
    m_declarations.PushBack(d);
    m_stateLock.Unlock();
    return d;
}

bool f3dInputLayout::Retire()
{
    fCriticalSection& lock = m_device->m_stateLock;
    lock.Lock();
    // GetInputLayout may have handed the declaration out again after its last release; false keeps
    // it alive and listed.
    if (RefCount() != 0)
    {
        lock.Unlock();
        return false;
    }
    auto& list = m_device->m_declarations;
    for (f3dInputLayout*& d : list)
        if (d == this)
        {
            // The index comes from the slot's address. The loop must stop here, since Erase
            // changes the array it walks.
            list.Erase(uint64_t(&d - list.begin()));
            break;
        }
    // No new list can name this declaration any more: drop the layouts built with it.
    for (f3dShader* s : m_device->m_shaders)
        s->RemoveInputLayouts(this);
    lock.Unlock();
    return true;
}

f3dInputLayout::~f3dInputLayout()
{
    SymbolTable* table = SymbolTable::Global();
    for (uint32_t i = 0; i < elementCount; ++i)
        if (table && elements[i].symbol)
            table->Release(&elements[i].symbol);
    delete[] elements;
}
