/*
 * Gives the tests real files and a real process to work on. Scratch folders come from mkdtemp,
 * files pass in and out as whole byte strings, and the program is forked and exec'd with its
 * output caught in files in its working folder, then read back into a RunResult. Scenes are
 * rendered by kem_scene and written through kemtrack's own Y4mWriter, so they depend on that
 * writer. If a folder or a scene cannot be made, the test process aborts.
 */
#include "kemtrack_fixtures.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#if KEMTRACK_HAVE_JPEG
#include <jpeglib.h>
#endif

#include "scene.h"
#include "y4m.h"

namespace fs = std::filesystem;

namespace kemtrack_test {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kemtrack-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; pattern
    // then holds the real name.
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    // A newline at the end adds no empty line: "a\nb\n" gives two lines.
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

RunResult run_kemtrack(const std::vector<std::string>& args, const std::string& cwd, const std::string& stdin_file,
                       long file_size_limit) {
    // The child opens these after chdir, so cwd must be absolute. A second run in the same folder
    // overwrites them.
    const std::string out = cwd + "/.stdout", err = cwd + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0 || !freopen(out.c_str(), "wb", stdout) || !freopen(err.c_str(), "wb", stderr))
            _exit(127);
        if (!stdin_file.empty() && !freopen(stdin_file.c_str(), "rb", stdin)) _exit(127);
        // The limit also covers .stdout and .stderr, which are files of the run too.
        if (file_size_limit > 0) {
            // Writes past the limit fail with EFBIG instead of raising SIGXFSZ
            // (an ignored signal stays ignored across exec).
            const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
            if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        }
        std::vector<char*> argv;
        std::string binary = KEMTRACK_BINARY;
        argv.push_back(binary.data());
        // execv wants writable char pointers, so they point into this copy, which must not be
        // resized afterwards.
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    int status = 0;
    // Waiting first means the output files are complete when read.
    waitpid(pid, &status, 0);
    RunResult r;
    // A run killed by a signal gives 128 plus its number, as in a shell: SIGABRT (6) gives 134.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

std::vector<kemtrack::Box> write_scene_y4m(const std::string& path, int frames, kemtrack::PixelFormat format,
                                           int width, int height) {
    kem_scene::options o;
    o.fmt = format == kemtrack::PixelFormat::nv12 ? kem_scene::format::nv12 : kem_scene::format::yuy2;
    o.width = width;
    o.height = height;
    o.object = {20.0f, 16.0f, 24.0f, 20.0f};
    o.vx = 1.0f;
    o.vy = 0.5f;
    kem_scene::scene scene(o);
    kemtrack::Y4mWriter writer;
    std::string problem;
    if (!writer.open(path, width, height, format, &problem)) std::abort();
    std::vector<kemtrack::Box> truth;
    for (int i = 0; i < frames; ++i) {
        kem_scene::frame f = scene.render(i);
        kemtrack::Frame frame;
        frame.width = f.width;
        frame.height = f.height;
        frame.format = format;
        frame.data = f.data;
        if (!writer.write(frame, &problem)) std::abort();
        truth.push_back(kemtrack::Box{f.truth.x, f.truth.y, f.truth.width, f.truth.height});
    }
    if (!writer.close(&problem)) std::abort();
    return truth;
}

std::string encode_jpeg(int w, int h) {
#if KEMTRACK_HAVE_JPEG
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and sets buf and size when compression finishes, so out is
    // copied after that and buf is released with free.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // 24 bytes are 8 RGB pixels, so over the first 8 rows they make one flat 8x8 block of value
    // 90.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    while (c.next_scanline < c.image_height) {
        // Flat at the first pixel, noisy after it, so that the scan data is long.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i < 24 && c.next_scanline < 8 ? 90 : (i * 37 + c.next_scanline * 91) % 251);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char*>(buf), size);
    jpeg_destroy_compress(&c);
    free(buf);
    return out;
#else
    (void)w;
    (void)h;
    return {};
#endif
}

}  // namespace kemtrack_test
