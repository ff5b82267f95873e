#include "app/command_line.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>

#include "halvorn_version.h"

namespace halvorn::app {

namespace {

// QGuiApplication's own options, accepted here so that they still reach it.
constexpr const char* qtValueOptions[] = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",  "qmljsdebugger",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session", "display",
    "geometry",
};
constexpr const char* qtFlagOptions[] = {"reverse"};

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

std::optional<int> handleCommandLine(int argc, char** argv) {
    // No application object here: destroying one runs Qt's exit routines, and those
    // drop the accessibility factories Qt Quick installed when it was loaded, so the
    // window later made would show a screen reader no content at all.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = arguments.isEmpty() ? QStringLiteral("halvorn") : arguments.first();

    QCommandLineParser parser;
    // "-platform" as one option, the way QGuiApplication reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Halvorn, a post-quantum private messenger. It holds one identity in memory for the\n"
        "life of the process and saves nothing; a second start brings the running window\n"
        "to the front. See halvorn(1)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(help);
    parser.addOption(version);
    for (const char* name : qtValueOptions) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : qtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // Without an application object the parser cannot name the program itself.
    QString helpText = parser.helpText();
    helpText.replace(QStringLiteral("<executable_name>"), program);

    QString error;
    if (!parser.parse(arguments)) {
        error = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        error =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    }
    if (!error.isEmpty()) {
        print(stderr, QStringLiteral("halvorn: %1\n%2").arg(error, helpText));
        return 2;
    }
    if (parser.isSet(help)) {
        print(stdout, helpText);
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("halvorn %1\n").arg(QLatin1String(projectVersion)));
        return 0;
    }
    return std::nullopt;
}

}  // namespace halvorn::app
