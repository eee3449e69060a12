/* The headers' version macros against the loaded library's version record, the
 * build's project version and the newest release named in CHANGELOG.md.
 * Prints what differs and fails. */
#include <kem/kem.h>
#include <stdio.h>
#include <string.h>

/* Mismatches are counted instead of ending the run, so one run prints all of them. */
static int failures = 0;

static void expect_text(const char* what, const char* got, const char* want) {
    if (strcmp(got, want) != 0) {
        printf("%s: \"%s\", expected \"%s\"\n", what, got, want);
        ++failures;
    }
}

/* The version of the first "## [X.Y.Z]" heading, or "" when there is none. */
static void newest_changelog_release(const char* path, char* out, size_t size) {
    char line[512];
    FILE* f = fopen(path, "r");
    /* Set first, so a file that cannot be opened or has no such heading yields "", which main then
       reports as a mismatch. */
    out[0] = '\0';
    if (!f) return;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "## [", 4) == 0) {
            const char* end = strchr(line + 4, ']');
            /* The text between the brackets: "## [1.2.3]" gives 5 characters, and a missing
               bracket gives 0. */
            size_t n = end ? (size_t)(end - (line + 4)) : 0;
            /* Strictly less, to leave room for the terminator; a longer name leaves out empty. */
            if (n < size) {
                memcpy(out, line + 4, n);
                out[n] = '\0';
            }
            break;
        }
    }
    fclose(f);
}

int main(int argc, char** argv) {
    kem_object_tracking_config cfg;
    char text[64];
    char released[64];
    /* Exit code 2 means the comparison could not start, 1 that versions differ. */
    if (argc != 2 || kem_object_tracking_get_default_config(&cfg) != kem_success) return 2;

    if (cfg.version.major != KEM_VERSION_MAJOR || cfg.version.minor != KEM_VERSION_MINOR ||
        cfg.version.patch != KEM_VERSION_PATCH) {
        printf("library %u.%u.%u, headers %d.%d.%d\n", cfg.version.major, cfg.version.minor, cfg.version.patch,
               KEM_VERSION_MAJOR, KEM_VERSION_MINOR, KEM_VERSION_PATCH);
        ++failures;
    }
    /* Rebuilt from the three numbers, which ties the string macro to them. */
    snprintf(text, sizeof text, "%d.%d.%d", KEM_VERSION_MAJOR, KEM_VERSION_MINOR, KEM_VERSION_PATCH);
    expect_text("KEM_VERSION_STRING", KEM_VERSION_STRING, text);
    /* The dash closes the patch number: without it, "KEM 1.2.3" would also accept a description
       starting "KEM 1.2.30". */
    snprintf(text, sizeof text, "KEM %s-", KEM_VERSION_STRING);
    if (strncmp(cfg.version.description, text, strlen(text)) != 0) {
        printf("description \"%s\" does not start with \"%s\"\n", cfg.version.description, text);
        ++failures;
    }
    expect_text("project version", KEM_PROJECT_VERSION, KEM_VERSION_STRING);
    newest_changelog_release(argv[1], released, sizeof released);
    expect_text("newest release in CHANGELOG.md", released, KEM_VERSION_STRING);
    if (failures == 0) printf("version %s everywhere\n", KEM_VERSION_STRING);
    return failures == 0 ? 0 : 1;
}
