/* A stand-in for the GPU media runtime library, loaded by the loader tests. */
#if defined(__GNUC__)
#define FAKE_EXPORT __attribute__((visibility("default")))
#else
#define FAKE_EXPORT
#endif

static int fake_device;

FAKE_EXPORT void* CreateKxDevice(void) { return &fake_device; }

#if !defined(FAKE_KXHOST_WITHOUT_DESTROY)
FAKE_EXPORT int DestroyKxDevice(void* device) { return device == &fake_device ? 0 : -1; }
#endif
