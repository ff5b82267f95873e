import QtQuick
import Halvorn

// Text whose `source` marks inline code with backticks: the code is drawn in the
// monospaced font and the backticks themselves are not shown.
Text {
    id: label
    property string source: ""

    function escaped(part) {
        return part.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }

    textFormat: Text.RichText
    text: {
        const parts = source.split("`")
        let styled = ""
        for (let i = 0; i < parts.length; ++i) {
            // Odd pieces lie between a pair of backticks; an unpaired one stays as is.
            const isCode = i % 2 === 1 && i < parts.length - 1
            // A code word never breaks at its hyphens ("ML-KEM-1024"): they become
            // non-breaking ones, which the monospaced font draws alike.
            if (isCode) styled += "<font face=\"" + PQTheme.monoFamily + "\">" + escaped(parts[i]).replace(/-/g, "\u2011") + "</font>"
            else styled += (i % 2 === 1 ? "`" : "") + escaped(parts[i])
        }
        return styled
    }
    Accessible.name: source.replace(/`/g, "")
}
