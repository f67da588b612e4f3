// The manager's "DragThreshold" and "HasTextEntry".
#include "interface/movies/InterfaceDataQueries.h"

#include "interface/kit/KitValue.h"
#include "interface/movies/InterfaceMovieManager.h"

namespace movies
{
void InterfaceDataQueries::GetData(UIMovie*, const SymbolHandle& name, int64_t, uikit::Value* out)
{
    if (!out || name.IsNull())
        return;
    if (name == SymbolHandle("DragThreshold"))
        out->SetNumber(kDragThreshold);
    else if (name == SymbolHandle("HasTextEntry"))
        out->SetBoolean(m_manager && m_manager->HasTextEntryTarget());
}
}  // namespace movies
