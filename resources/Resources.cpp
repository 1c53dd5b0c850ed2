// The program's compiled-in resources (images and property lists); see CMakeLists.txt.
namespace velmora {
const char *resourcesName() { return "velmora_resources"; }
} // namespace velmora
