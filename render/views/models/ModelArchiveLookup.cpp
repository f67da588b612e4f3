// Model records through named references; a reference lives only while the record is read, as the
// set that holds the record stays loaded with its archive.
#include "render/views/models/ModelArchiveLookup.h"

#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/models/frModelResources.h"

namespace
{
ModelArchiveLookup g_modelArchiveLookup;
} // namespace

ModelArchiveLookup& ModelArchiveLookup::Get() { return g_modelArchiveLookup; }

const uint8_t* ModelArchiveLookup::FindModel(uint16_t nameSymbol, ResourceProvider* context)
{
    const frModelResourceType* type = ModelResourceType();
    const SymbolTable* symbols = SymbolTable::Global();
    const char* name = nameSymbol && symbols ? symbols->Text(nameSymbol) : nullptr;
    if (!type || !context || !name || !name[0])
        return nullptr;
    const ResourceReference model(type->MakeSymbolKey(name), context);
    return static_cast<const uint8_t*>(model.Data());
}

bool ModelArchiveLookup::FindModelSphere(uint16_t nameSymbol, ResourceProvider* context, float centre[3], float* radius)
{
    const uint8_t* model = FindModel(nameSymbol, context);
    if (!model)
        return false;
    frModelLayout::ReadModelSphere(model, centre, radius);
    return true;
}
