// tesk-scene view: import into a private folder, run the program there, leave nothing behind.
#include "view_command.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "launch.h"
#include "scene_folder.h"

namespace {

// The programs --program takes, in the table's order, the default marked.
std::string program_choices() {
    const std::vector<std::string> &names = program_names();
    std::string text;
    for (size_t i = 0; i < names.size(); i++) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        if (names[i] == view_options{}.program) text += " (default)";
    }
    return text;
}

}  // namespace

std::string view_help() {
    return "usage: tesk-scene view MODEL [--program NAME] [--palette NAME|FILE] [--background NAME|FILE]\n"
           "                      [--up y|z]\n"
           "\n"
           "Opens MODEL (a mesh file, or a built-in mesh name) in one of the programs: imports it as\n"
           "'tesk-scene new' would into a scene in a temporary folder, runs the program there and\n"
           "removes the folder when the program ends (also after Ctrl+C or an error). The program\n"
           "runs in a window unless TESK_VIDEO says otherwise; the exit status is the program's.\n"
           "\n"
           "  --program NAME          " +
           program_choices() +
           "\n"
           "  --palette NAME|FILE     a built-in palette or a palette file (default gold)\n"
           "  --background NAME|FILE  a built-in background, a .pic file or an image (default gradient)\n"
           "  --up y|z                the mesh file's up axis (default y)\n";
}

int view_model(const view_options &o, console &c) {
    std::string why, executable;
    if (!find_program(o.program, "", executable, why)) {
        c.err << "tesk-scene: " << why << "\n";
        return exit_bad_input;
    }
    catch_stop_signals();
    private_folder folder;
    if (!folder.make("tesk-scene-view", why)) {
        c.err << "tesk-scene: " << why << "\n";
        return exit_bad_input;
    }
    new_options scene;
    // The scene's folder named after the model, inside the private one: the window's title
    // names the folder a program runs in, and "cube" says more than "tesk-scene-view-Xa3kq2".
    scene.dir = folder.path() + "/" + view_folder_name(o.model);
    scene.mesh = o.model;
    scene.palette = o.palette;
    scene.background = o.background;
    scene.up = o.up;
    scene.stop = &stop_signal;  // a reader at work ends at once on Ctrl+C or SIGTERM
    // The import's report, but not where the passing scene was written.
    std::ostringstream report;
    console quiet{report, c.err};
    if (int status = make_scene(scene, quiet); status != exit_ok) return stop_signal ? 128 + stop_signal : status;
    std::istringstream lines(report.str());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("scene written to ", 0) != 0) c.err << "tesk-scene: " << line << "\n";
    c.err.flush();
    if (stop_signal) return 128 + stop_signal;

    const pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        c.err << "tesk-scene: cannot start " << o.program << ": " << std::strerror(errno) << "\n";
        return exit_bad_input;
    }
    if (child == 0) {
        // SIGTERM if tesk-scene is killed: the program then closes its window or terminal itself.
        prepare_program_child(parent, SIGTERM);
        folder.hold_across_exec();
        if (chdir(scene.dir.c_str()) != 0) _exit(127);
        execl(executable.c_str(), executable.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // Ctrl+C reaches the program from the terminal as well; a signal sent to us alone is passed on.
    int status = 0;
    std::sig_atomic_t passed = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) break;
        if (stop_signal && stop_signal != passed) {
            passed = stop_signal;
            kill(child, stop_signal);
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
