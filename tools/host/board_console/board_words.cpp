/*
 * Keeps the board's answers that carry no mass with their French explanations, and finds an entry
 * by comparing the whole word left after the channel prefix.
 */
#include "board_console/board_words.h"

namespace vardelo_host {

std::span<const board_word> board_words() {
    // Static storage keeps the returned span, and the pointers board_word_of() takes from it,
    // valid after the call.
    static const board_word known[] = {
        {"absent", "aucun module sur cette voie",
         "aucun module ne répond sur cette voie : vérifiez ses fils DOUT, SCK, VCC et GND"},
        {"hors limites", "convertisseur au bout de sa mesure",
         "le convertisseur est au bout de sa mesure : fils du capteur (E+, E-, A+, A-) mal branchés, ou capteur "
         "surchargé"},
        {"mise a zero", "la carte démarre",
         "la carte vient de démarrer (chaque ouverture du port la redémarre) et fait ses premières mesures, "
         "moins d'une seconde : la lecture suivante sera bonne"},
        {"defaut convertisseur", "convertisseur en défaut",
         "la ligne DOUT du module reste à l'état bas : DOUT touche GND, ou le fil SCK est coupé ou mal enfoncé ; "
         "débranchez la carte et vérifiez ces deux fils"},
        {"mesure instable", "mesure instable",
         "les mesures du module se contredisent d'une fois sur l'autre : presque toujours un faux contact (un fil du "
         "capteur ou de DOUT mal serré, un fil trop long près d'un moteur) ; revissez les bornes du module"},
    };
    return known;
}

const board_word* board_word_of(std::string_view answer) {
    // Whatever the first character is, it goes with the colon: "B:absent" and a bare "absent" find
    // the same entry, while "B:12.35 g" leaves "12.35 g", which matches none.
    if (answer.size() >= 2 && answer[1] == ':') answer.remove_prefix(2);
    for (const auto& known : board_words()) {
        if (answer == known.word) return &known;
    }
    return nullptr;
}

}  // namespace vardelo_host
