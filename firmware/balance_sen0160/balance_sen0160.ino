// Balance Arduino + modules SEN0160 (convertisseur HX711) pour le pilote
// vardelo_arduino_SEN0160.
//
// Carte : Arduino Uno ou Nano (ATmega328P, 16 MHz). Jusqu'à trois modules,
// un par voie. Le pilote envoie une lettre seule, A, B ou C ; la carte
// répond aussitôt la dernière masse de la voie 0, 1 ou 2, en grammes avec
// deux décimales : "A:12.35 g" puis CR LF. Sans masse à donner, la réponse
// n'a aucun chiffre : "A:absent", "A:defaut convertisseur",
// "A:hors limites", "A:mesure instable", "A:mise a zero". Elle n'envoie
// jamais rien d'autre sans qu'on le lui demande.
//
// Au moniteur série (9600 bauds) : tapez aide pour la liste des commandes
// (tare, étalonnage, réglages). Tares et étalonnages sont gardés en deux
// copies dans l'EEPROM de la carte ; les zéros en cours restent en mémoire
// vive quand la carte redémarre sans coupure de courant (à chaque ouverture
// du port).
//
// Seul le cœur Arduino est utilisé (et sa bibliothèque EEPROM) : rien à
// installer. Le dossier src/ contient le reste du programme, que le logiciel
// Arduino compile avec ce fichier.

#if !defined(ARDUINO_ARCH_AVR) || !defined(__AVR_ATmega328P__)
#error "balance_sen0160 est fait pour une Arduino Uno ou Nano (ATmega328P) : choisissez-la dans Outils, Type de carte."
#endif

#include <EEPROM.h>
#include <avr/sleep.h>
#include <avr/wdt.h>

#include "src/command_line.h"
#include "src/restart_record.h"
#include "src/scale_console.h"
#include "src/settings_record.h"

// ---- Câblage : broches DOUT (ou DT) et SCK (ou CLK) de chaque module ----
const uint8_t VOIE0_DOUT = A0;  // voie 0, « contacts 0-1 »
const uint8_t VOIE0_SCK = A1;
const uint8_t VOIE1_DOUT = A2;  // voie 1, « contacts 2-3 »
const uint8_t VOIE1_SCK = A3;
const uint8_t VOIE2_DOUT = A4;  // voie 2, « contacts 4-5 »
const uint8_t VOIE2_SCK = A5;

const long VITESSE_SERIE = 9600;  // celle qu'attend le pilote
const int ADRESSE_REGLAGES = 0;   // début des deux copies dans l'EEPROM

const uint8_t broches_dout[scale_channel_count] = {VOIE0_DOUT, VOIE1_DOUT, VOIE2_DOUT};
const uint8_t broches_sck[scale_channel_count] = {VOIE0_SCK, VOIE1_SCK, VOIE2_SCK};

scale_state balance;
line_buffer ligne;

// ---- Redémarrage sans coupure de courant ----
// La section .noinit est la seule que le démarrage du programme (code C)
// laisse telle quelle : ni copiée, ni mise à zéro. À la mise sous tension,
// la mémoire vive tient des octets au hasard, que la vérification du
// relevé refuse ; après une remise à zéro (ouverture du port, bouton,
// chien de garde) elle a gardé son contenu. Aucun chargeur de démarrage ne
// l'atteint : celui de l'Uno (optiboot) n'écrit en mémoire vive que sa pile
// (quelques octets en haut) et, pendant un téléversement, une page à
// partir de 0x100 ; l'ancien chargeur des Nano met à zéro 0x100 à 0x20C à
// chaque démarrage. Le linker place .noinit après les variables du
// programme, plus haut (vérifié par le test de taille du programme).
uint8_t zeros_gardes[restart_record_size] __attribute__((section(".noinit")));
// MCUSR tel que le chargeur de démarrage l'a laissé : optiboot le remet à
// zéro avant de lancer le programme, l'ancien chargeur des Nano le laisse
// (PORF à la mise sous tension, EXTRF après le signal DTR).
uint8_t cause_du_demarrage __attribute__((section(".noinit")));

// Avant toute initialisation (section .init3) : MCUSR est lu puis remis à
// zéro, sinon son PORF resterait à chaque démarrage suivant ; le chien de
// garde, qui reste armé après avoir fait redémarrer la carte, est arrêté.
void lire_cause_du_demarrage() __attribute__((naked, used, section(".init3")));
void lire_cause_du_demarrage() {
    cause_du_demarrage = MCUSR;
    MCUSR = 0;
    wdt_disable();
}

// DOUT à l'état bas : une conversion attend d'être lue.
bool conversion_prete(uint8_t voie) { return digitalRead(broches_dout[voie]) == LOW; }

// 24 impulsions sur SCK font sortir la conversion, bit de poids fort en
// premier, chaque bit valable après le front montant ; la 25e choisit la
// voie A, gain 128, pour la conversion suivante et remet DOUT à l'état haut.
// SCK resté haut plus de 60 µs éteindrait le module : les interruptions sont
// coupées pendant ces 25 impulsions seulement (environ 0,3 ms), le temps de
// deux octets série que la liaison série garde en attente. Faux quand DOUT
// reste bas après la 25e impulsion : ligne DOUT à la masse, fil SCK coupé.
bool lire_conversion(uint8_t voie, int32_t& valeur) {
    const uint8_t dout = broches_dout[voie];
    const uint8_t sck = broches_sck[voie];
    uint32_t bits = 0;
    noInterrupts();
    for (uint8_t i = 0; i < 24; ++i) {
        digitalWrite(sck, HIGH);
        delayMicroseconds(1);
        bits = (bits << 1) | (digitalRead(dout) == HIGH ? 1 : 0);
        digitalWrite(sck, LOW);
        delayMicroseconds(1);
    }
    digitalWrite(sck, HIGH);
    delayMicroseconds(1);
    digitalWrite(sck, LOW);
    interrupts();
    valeur = converter_value_from_bits(bits);
    return digitalRead(dout) == HIGH;
}

// Chaque module prêt est lu. Appelé sans cesse, y compris pendant que la
// carte attend de la place pour écrire : aucun texte ne fait manquer une
// conversion.
void lire_modules() {
    const uint32_t maintenant = millis();
    scale_watch(balance, maintenant);
    for (uint8_t voie = 0; voie < scale_channel_count; ++voie) {
        if (!conversion_prete(voie) || !scale_wants_read(balance, voie, maintenant)) continue;
        int32_t valeur = 0;
        if (lire_conversion(voie, valeur))
            scale_take_conversion(balance, voie, valeur, millis());
        else
            scale_take_faulty_read(balance, voie, millis());
    }
}

// Un octet vers le port série, sans jamais bloquer la lecture des modules :
// tant que le tampon d'émission est plein, la carte lit les modules.
void ecrire_octet(void*, uint8_t octet) {
    while (Serial.availableForWrite() == 0) lire_modules();
    Serial.write(octet);
}
const byte_sink sortie_serie = {ecrire_octet, 0};

// Deux copies des réglages : chaque enregistrement remplace la plus
// ancienne, l'autre reste lisible si celui-ci est coupé.
void garder_reglages(void*, const scale_settings& reglages, settings_memory& memoire) {
    uint8_t enregistrement[settings_record_size];
    const uint8_t copie = settings_prepare_save(reglages, memoire, enregistrement);
    const int adresse = ADRESSE_REGLAGES + copie * settings_record_size;
    // update n'écrit que les octets changés : l'EEPROM s'use à l'écriture.
    for (uint8_t i = 0; i < settings_record_size; ++i) {
        EEPROM.update(adresse + i, enregistrement[i]);
        lire_modules();
    }
}

const settings_store reglages_eeprom = {garder_reglages, 0};

void executer(const parsed_command& commande) {
    scale_run_command(balance, commande, millis(), sortie_serie, reglages_eeprom);
}

// Les lettres et commandes arrivées ; une lettre est servie tout de suite,
// sans attendre aucune conversion.
void servir_liaison_serie() {
    while (Serial.available() > 0) {
        executer(command_line_take_byte(ligne, static_cast<uint8_t>(Serial.read()), millis()));
        lire_modules();
    }
    // Une ligne tapée sans fin de ligne (moniteur réglé sur « Pas de fin de
    // ligne ») est lue après une pause.
    executer(command_line_idle(ligne, millis()));
    scale_poll(balance, millis(), sortie_serie, reglages_eeprom);
}

void setup() {
    for (uint8_t voie = 0; voie < scale_channel_count; ++voie) {
        // Sans module, le tirage vers le haut garde DOUT haut : rien n'est prêt.
        pinMode(broches_dout[voie], INPUT_PULLUP);
        pinMode(broches_sck[voie], OUTPUT);
        digitalWrite(broches_sck[voie], LOW);
    }
    uint8_t copies[settings_area_size];
    for (uint8_t i = 0; i < settings_area_size; ++i) copies[i] = EEPROM.read(ADRESSE_REGLAGES + i);
    scale_settings reglages;
    settings_memory memoire;
    // Rien n'est écrit au démarrage : une copie abîmée sera remplacée au
    // prochain réglage, sans toucher à l'autre.
    settings_load(copies, reglages, memoire);
    // Après un redémarrage sans coupure, les zéros en cours restent ; à la
    // mise sous tension, zero auto prend le sien sur les premières mesures.
    kept_zero zeros[scale_channel_count];
    const bool garde = restart_kept_ram(cause_du_demarrage, zeros_gardes, zeros);
    scale_start(balance, reglages, memoire, garde ? zeros : 0, millis());
    restart_record_keep(zeros_gardes, balance.channels);
    command_line_clear(ligne);
    Serial.begin(VITESSE_SERIE);
    // Aucun message ici : le pilote le collerait à la première mesure.
}

void loop() {
    servir_liaison_serie();
    lire_modules();
    restart_record_keep(zeros_gardes, balance.channels);
    // En veille jusqu'à la prochaine interruption (octet reçu, ou l'horloge
    // de millis() chaque milliseconde), sauf si un octet vient d'arriver.
    set_sleep_mode(SLEEP_MODE_IDLE);
    noInterrupts();
    if (Serial.available() == 0) {
        sleep_enable();
        interrupts();
        sleep_cpu();
        sleep_disable();
    }
    interrupts();
}
