/*
 * Pairs each exit status with the French sentence that explains it and hands the pairs out as a
 * read-only view. The rows follow the order of the enum, which is the order a caller going through
 * them gets. Nothing ties the two together at compile time, so a status added to the enum needs
 * its row added here by hand.
 */
#include "tool_status.h"

namespace vardelo_host {

std::span<const status_meaning> exit_statuses() {
    // Static, because the returned span only points at the rows: a local array would be gone when
    // the caller reads them. Search by the status field and not by position, since interrupted has
    // the value 130 but stands at index 17.
    static const status_meaning table[] = {
        {exit_status::ok,
         "tout va bien (la carte a confirmé la tare, l'étalonnage ou le réglage, ou le programme est chargé)"},
        {exit_status::unusable_library, "la bibliothèque ne convient pas"},
        {exit_status::usage, "la ligne de commande est incorrecte (ou plusieurs ports, sans --port)"},
        {exit_status::no_good_reading, "aucune lecture n'a réussi"},
        {exit_status::board_asks_again, "la carte refuse, mesure instable (ou voie qui prend son zéro) : recommencez"},
        {exit_status::no_measure,
         "la carte refuse, pas de mesure sur cette voie (pas de module, convertisseur en "
         "défaut, hors limites)"},
        {exit_status::calibration_refused,
         "la carte refuse l'étalonnage (la masse change trop peu la mesure, ou "
         "masse hors de 0,1 à 50000 g)"},
        {exit_status::not_the_board_program,
         "pas de programme balance_sen0160 sur ce port (pas de réponse, ou pas "
         "de ligne de version en réponse à « aide »)"},
        {exit_status::port_busy, "le port est occupé par un autre programme"},
        {exit_status::port_unusable, "aucun port trouvé, ou le port ne s'ouvre pas"},
        {exit_status::not_confirmed,
         "la carte n'a pas confirmé (pas de réponse à la commande, ou une réponse "
         "inconnue)"},
        {exit_status::hex_file_unusable,
         "le fichier du programme ne se lit pas, ou n'est pas au format Intel HEX (fichier abîmé ?)"},
        {exit_status::program_too_large, "le programme ne tient pas sous le chargeur de démarrage de la carte"},
        {exit_status::no_bootloader,
         "aucun chargeur de démarrage ne répond sur le port (autre appareil, carte sans chargeur)"},
        {exit_status::wrong_chip, "le microcontrôleur de la carte n'est pas un ATmega328P"},
        {exit_status::read_back_differs, "la relecture de la carte diffère de ce qui a été écrit"},
        {exit_status::load_interrupted,
         "la carte a cessé de répondre pendant le chargement (câble débranché, coupure) : recommencez"},
        {exit_status::interrupted, "arrêt par Ctrl-C"},
    };
    return table;
}

}  // namespace vardelo_host
