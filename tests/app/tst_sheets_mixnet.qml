import QtQuick
import QtTest
import Halvorn

// The mixnet sheet: the preset is its one control; the cover count and the active
// hop follow the state object live.
SheetTestCase {
    name: "MixnetSheet"

    function hopBorders(sheet) {
        const borders = []
        for (let id = 0; id < 5; ++id) borders.push(String(item("hopCard_" + id, sheet).borderColor))
        return borders
    }
    function highlighted(index) {
        const borders = []
        for (let id = 0; id < 5; ++id) borders.push(String(id === index ? PQTheme.cyan : PQTheme.border))
        return borders
    }

    function test_thePresetRowsAndTheCellFormatFollowThePreset() {
        const sheet = openSheet("showMixnetSheet")
        const cases = [
            { click: null,       preset: "max",      format: "16 KB PQ-Sphinx" },
            { click: "balanced", preset: "balanced", format: "8 KB Epoch-Circuit" },
            { click: "balanced", preset: "balanced", format: "8 KB Epoch-Circuit" },
            { click: "max",      preset: "max",      format: "16 KB PQ-Sphinx" },
        ]
        for (const c of cases) {
            if (c.click) clickInForm("presetRow_" + c.click, sheet)
            const tag = "after " + c.click
            compare(vm.preset, c.preset, tag)
            compare(item("cellFormatCard", sheet).value, c.format, tag)
            for (const key of ["max", "balanced"]) {
                const row = item("presetRow_" + key, sheet)
                const current = key === c.preset
                compare(item("presetCard", row).borderColor, current ? PQTheme.cyan : PQTheme.border, tag + " " + key)
                compare(item("presetMark", row).text, PQTheme.glyph(current ? "checkmark.circle.fill" : "circle"), tag + " " + key)
                compare(item("presetMark", row).color, current ? PQTheme.cyan : PQTheme.muted, tag + " " + key)
            }
        }
        compare(item("presetRow_max", sheet).text, "Maximum Anonymity")
        compare(item("presetRow_balanced", sheet).text, "Balanced Mobile")
        compare(vm.hasToast, false, "a preset change shows no notice")
    }

    function test_theCoverCountAdvancesWhileOpen() {
        const sheet = openSheet("showMixnetSheet")
        const cover = item("coverCellsCard", sheet)
        compare(cover.title, "Cover Cells Sent")
        compare(cover.value, "1428")
        harness.advance(2.4)
        compare(cover.value, "1430")
        clickInForm("presetRow_balanced", sheet)
        harness.advance(2.4 * 3 + 0.1)
        compare(cover.value, "1433")
        // Plain digits however large: no thousands separator.
        clickInForm("presetRow_max", sheet)
        harness.advance(2.4 * 4300)
        compare(cover.value, "10033")
        compare(cover.value, String(vm.coverCellsSent))
    }

    function test_theActiveHopIsHighlightedDuringADelivery() {
        const sheet = openSheet("showMixnetSheet")
        compare(hopBorders(sheet), highlighted(0), "the first hop at start")
        vm.sendMessage("through the mix", "chat-kaito")
        for (let hop = 1; hop < 5; ++hop) {
            harness.advance(0.36)
            compare(vm.activeMixHopIndex, hop)
            compare(hopBorders(sheet), highlighted(hop), "hop " + hop)
        }
        harness.advance(0.36)
        compare(hopBorders(sheet), highlighted(0), "back to the entry guard in the swarm")
    }

    function test_theFixedFiguresAreShownExactly() {
        const sheet = openSheet("showMixnetSheet")
        const chain = item("chainCard", sheet)
        const values = childrenNamed(chain, "chainValue", true).map(value => value.text)
        compare(values, ["#48,219 (PQ VRF)", "Ed25519 + ML-DSA-65", "1,240 Mix / 312 Swarm",
                         "zk-STARK Verified", "0 (Strictly Prohibited)"])
        // The hops come from the state object's fixed route.
        compare(item("hopRole", item("hopCard_2", sheet)).text, "Mix Layer 2 (Poisson ~1,140ms)")
        compare(item("hopEndpoint", item("hopCard_4", sheet)).text, "swarm-quorum-b3 \u2022 Hard Zeroize 24h")
        clickInForm("sheetBarAction", sheet)
        compare(vm.showMixnetSheet, false)
    }
}
