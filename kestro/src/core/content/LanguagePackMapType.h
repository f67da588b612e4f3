// The "LanguagePackMap" resource type (category "Kestro", version 2, extension "languages"): an
// XML-described type whose data is a LanguagePackMap read in place, its pointers patched by the
// archive's fix-ups. The application looks up the map named "Default" in the game context.
#pragma once

#include "kestro/src/core/resource/frXMLTypeDesc.h"

class ResourceProvider;
struct LanguagePackMap;

class LanguagePackMapType : public frXMLTypeDesc
{
public:
    // Called by the engine's resource-type registration at start; later calls do nothing. The
    // pointer stays null when memory ran out.
    static void Register();
    // Shutdown: destroys the type (archives forget it); the next Register creates it again.
    static void Unregister();
    static LanguagePackMapType* Get() { return s_instance; }

    // The map named "Default" as the context resolves it now, or null (no such resource, its
    // data not loaded, or the type not registered).
    static const LanguagePackMap* FindDefault(ResourceProvider* context);

private:
    LanguagePackMapType();
    static LanguagePackMapType* s_instance;
};
