/* kitbag: a command-line tool that puts the library's modules to work on
 * files. Each subcommand is one job done through the library. */
#include "tool.h"
#include "compat.h"

#include <string.h>

/* Picks the job named by the first word of the command line and hands it the rest. main prepares
   the platform and the library's reports, answers help and version itself, then looks the word up
   in the table and returns the status of the function found there. No word at all, or an unknown
   one, ends with the usage status and a message on standard error. */
typedef struct command {
    const char *name;
    int (*run)(int argc, char **argv);
} command;

/* A new command needs a row here to be reachable, and its own lines in the overview text, which is
   not built from this table. */
static const command commands[] = {
    {"csv", cmd_csv},
    {"xml", cmd_xml},
    {"hexdump", cmd_hexdump},
    {"eval", cmd_eval},
    {"cfg", cmd_cfg},
    {"width", cmd_width},
    {"path", cmd_path},
};

static const char overview[] =
    "Usage: kitbag COMMAND [OPTION]... [ARGUMENT]...\n"
    "Put the kitbag library to work on files.\n"
    "\n"
    "Commands:\n"
    "  csv [-s SEP] [-t] [FILE]...      CSV rows as JSON arrays, one row a line\n"
    "  xml [--search NAME] [FILE]...    XML documents written back indented\n"
    "  hexdump [-w BYTES] [-s OFFSET] [-n LENGTH] [FILE]...\n"
    "                                   a hex dump of each file, 16 bytes a line\n"
    "  hexdump -r [-s OFFSET] [FILE]    a dump turned back into bytes\n"
    "  eval [-x] [NAME=VALUE]... EXPR   the value of an unsigned 32-bit expression\n"
    "  cfg get FILE NAME [DEFAULT]      the value of a property\n"
    "  cfg names [FILE]                 the names of the properties\n"
    "  cfg check [FILE]                 check a property file, report a bad line\n"
    "  cfg set FILE NAME VALUE          set a property, the other lines kept\n"
    "  cfg unset FILE NAME              remove a property, the other lines kept\n"
    "  width [-a] [STRING]...           display width and length of each string\n"
    "  path [-s SEP] [PATH]...          canonical paths, one a line\n"
    "\n"
    "'kitbag COMMAND --help' tells more of each. A command reads standard input\n"
    "when it is given no FILE, or '-', and several FILEs in turn; it writes\n"
    "results to standard output and diagnostics to standard error, each as\n"
    "'kitbag COMMAND: FILE[:LINE]: what went wrong'.\n"
    "\n"
    "Text is UTF-8: width measures characters, eval and xml --search read\n"
    "names as UTF-8, and text that is not valid UTF-8 is an error there.\n"
    "csv, hexdump, path and cfg take bytes as they are, so UTF-8 stays UTF-8.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 the data or a file could not be processed; 2 the\n"
    "command line was wrong.\n";

int main(int argc, char **argv) {
    /* Comes first because it may replace both argc and argv; a name taken from argv earlier would
       still be in the ANSI code page on Windows. */
    compat_start(&argc, &argv);
    reports_capture();
    /* Also guards the read of argv[1] below. The text goes to standard error here, so a pipe
       reading the results gets nothing, while --help prints it to standard output. */
    if (argc < 2) {
        fputs(overview, stderr);
        return EXIT_USAGE;
    }
    const char *name = argv[1];
    if (strcmp(name, "-h") == 0 || strcmp(name, "--help") == 0) {
        fputs(overview, stdout);
        /* The name is empty because no command has been chosen yet. */
        return finish_output("", EXIT_OK);
    }
    if (strcmp(name, "-V") == 0 || strcmp(name, "--version") == 0) {
        return finish_output("", print_version());
    }
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
        if (strcmp(name, commands[i].name) == 0) {
            /* The command's own name becomes its word 0: 'kitbag path -s : a:b' has argc 5, and
               cmd_path gets 4 words starting at 'path'. */
            return commands[i].run(argc - 1, argv + 1);
        }
    }
    fprintf(stderr, "kitbag: unknown command '%s'\nTry 'kitbag --help'.\n", name);
    return EXIT_USAGE;
}
