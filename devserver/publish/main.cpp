// brimvale-publish: makes the update signing key and publishes launcher
// packages for the devserver to hand out.
#include "signing_key.h"
#include "update_publisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTextStream>
#include <sodium.h>

using namespace brimvale::devserver;

namespace {

const char* const kUsage =
    "usage: brimvale-publish keygen --out DIR\n"
    "       brimvale-publish publish --key KEYFILE --package ZIP --version X\n"
    "                                [--data DIR] [--base-url https://127.0.0.1:8443]\n";

// Gives the exit code for work that failed, so callers can return it directly; usage errors give 2
// instead.
int fail(const QString& text)
{
    QTextStream(stderr) << "brimvale-publish: " << text << Qt::endl;
    return 1;
}

// Each sub-command has options of its own; missing required ones are usage errors.
bool parseCommand(QCommandLineParser& parser, const QStringList& arguments, const QStringList& required)
{
    parser.addHelpOption();
    // process() ends the program itself on --help or an unknown option, so the loop below only has
    // to look for missing values.
    parser.process(arguments);
    for (const QString& name : required) {
        // An option given with an empty value counts as missing. One that has a default would pass
        // here even when left out, so only options without a default belong in required.
        if (parser.value(name).isEmpty()) {
            QTextStream(stderr) << "brimvale-publish: --" << name << " is required\n" << kUsage;
            return false;
        }
    }
    return true;
}

int keygen(QStringList arguments)
{
    QCommandLineParser parser;
    parser.addOption({"out", "Folder for update_ed25519.key and update_ed25519.pub.b64.", "DIR"});
    if (!parseCommand(parser, arguments, {"out"}))
        return 2;
    const SigningKey key = SigningKey::generate();
    QString problem;
    // Saving comes before printing, so the public key is shown only once save has reported
    // success.
    if (!key.save(parser.value("out"), &problem))
        return fail(problem);
    QTextStream(stdout) << "public key (Base64): " << key.publicKey().toBase64() << Qt::endl;
    return 0;
}

int publish(QStringList arguments)
{
    QCommandLineParser parser;
    parser.addOptions({
        {"key", "Signing key: update_ed25519.key or an openssl Ed25519 PEM.", "KEYFILE"},
        {"package", "The launcher ZIP package.", "ZIP"},
        {"version", "Version text: digits and full stops.", "X"},
        // Same default as the devserver, so both find one another untold.
        {"data", "The devserver's data folder.", "DIR",
         QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/brimvale-devserver"},
        {"base-url", "Origin the launcher reaches the devserver at.", "URL", "https://127.0.0.1:8443"},
    });
    if (!parseCommand(parser, arguments, {"key", "package", "version"}))
        return 2;
    QString problem;
    // The key is loaded first, so an unusable key file ends the command before the publisher is
    // called.
    const auto key = SigningKey::load(parser.value("key"), &problem);
    if (!key)
        return fail(problem);
    const Publication publication{parser.value("version"), parser.value("package"), parser.value("data"),
                                  parser.value("base-url")};
    const auto published = UpdatePublisher::publish(*key, publication, &problem);
    if (!published)
        return fail(problem);
    QTextStream out(stdout);
    out << "published " << publication.version << ": " << published->manifestFile << Qt::endl;
    for (const PublishedDelta& delta : published->deltas) {
        // The division is done in double, since whole numbers would cut the fraction to 0: a delta
        // of 2500000 bytes against a package of 10000000 gives 25.0 %.
        const double share = 100.0 * double(delta.size) / double(published->packageSize);
        out << "delta from " << delta.from << ": " << delta.files << " files, " << delta.size << " bytes ("
            << QString::number(share, 'f', 1) << " % of the full package)" << Qt::endl;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("brimvale-publish");
    // libsodium must be initialised before its other functions are used. The call returns 1 if
    // that was already done, so only a negative result is a failure.
    if (sodium_init() < 0)
        return fail("libsodium could not be initialised");
    QStringList arguments = QCoreApplication::arguments();
    // Taking the sub-command out leaves the program name at index 0, where QCommandLineParser
    // expects it: "brimvale-publish keygen --out d" is parsed as "brimvale-publish --out d".
    const QString command = arguments.size() > 1 ? arguments.takeAt(1) : QString();
    if (command == "keygen")
        return keygen(arguments);
    if (command == "publish")
        return publish(arguments);
    // Reached with no sub-command or an unknown one, which includes --help in its place.
    QTextStream(stderr) << kUsage;
    return 2;
}
