// Balance Arduino + modules SEN0160 (convertisseur HX711) pour le pilote
// vardelo_arduino_SEN0160.
//
// Carte : Arduino Uno ou Nano (ATmega328P, 16 MHz). Jusqu'à trois modules,
// un par voie. Le pilote envoie une lettre seule, A, B ou C ; la carte
// répond aussitôt la dernière masse de la voie 0, 1 ou 2, en grammes avec
// deux décimales : "A:12.35 g" puis CR LF. Elle n'envoie jamais rien d'autre
// sans qu'on le lui demande.
//
// Au moniteur série (9600 bauds, fin de ligne « Nouvelle ligne ») : tapez
// aide pour la liste des commandes (tare, étalonnage, réglages). Zéros et
// étalonnages sont gardés dans l'EEPROM de la carte.
//
// Seul le cœur Arduino est utilisé (et sa bibliothèque EEPROM) : rien à
// installer. Les fichiers .h et .cpp du dossier font partie du programme.

#include <EEPROM.h>
#include <avr/sleep.h>

#include "command_line.h"
#include "scale_console.h"
#include "settings_record.h"

// ---- Câblage : broches DOUT (ou DT) et SCK (ou CLK) de chaque module ----
const uint8_t VOIE0_DOUT = A0;  // voie 0, « contacts 0-1 »
const uint8_t VOIE0_SCK = A1;
const uint8_t VOIE1_DOUT = A2;  // voie 1, « contacts 2-3 »
const uint8_t VOIE1_SCK = A3;
const uint8_t VOIE2_DOUT = A4;  // voie 2, « contacts 4-5 »
const uint8_t VOIE2_SCK = A5;

const long VITESSE_SERIE = 9600;      // celle qu'attend le pilote
const int ADRESSE_REGLAGES = 0;       // début des réglages dans l'EEPROM

const uint8_t broches_dout[scale_channel_count] = {VOIE0_DOUT, VOIE1_DOUT, VOIE2_DOUT};
const uint8_t broches_sck[scale_channel_count] = {VOIE0_SCK, VOIE1_SCK, VOIE2_SCK};

Scale balance;
CommandLine ligne;

void ecrire_octet(void*, uint8_t octet) { Serial.write(octet); }
const TextOutput sortie_serie = {ecrire_octet, 0};

// DOUT à l'état bas : une conversion attend d'être lue.
bool conversion_prete(uint8_t voie) { return digitalRead(broches_dout[voie]) == LOW; }

// 24 impulsions sur SCK font sortir la conversion, bit de poids fort en
// premier, chaque bit valable après le front montant ; la 25e choisit la
// voie A, gain 128, pour la conversion suivante. SCK resté haut plus de
// 60 µs éteindrait le module : les interruptions sont coupées pendant ces
// 25 impulsions seulement (environ 0,3 ms), le temps de deux octets série
// que la liaison série garde en attente.
int32_t lire_conversion(uint8_t voie) {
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
  return converter_value_from_bits(bits);
}

void lire_reglages(ScaleSettings& reglages) {
  uint8_t enregistrement[settings_record_size];
  for (uint8_t i = 0; i < settings_record_size; ++i) enregistrement[i] = EEPROM.read(ADRESSE_REGLAGES + i);
  if (!settings_decode(enregistrement, reglages)) {
    // Jamais écrit ou abîmé : les réglages d'usine le remplacent.
    settings_encode(reglages, enregistrement);
    for (uint8_t i = 0; i < settings_record_size; ++i) EEPROM.update(ADRESSE_REGLAGES + i, enregistrement[i]);
  }
}

void garder_reglages() {
  uint8_t enregistrement[settings_record_size];
  settings_encode(balance.settings, enregistrement);
  // update n'écrit que les octets changés : l'EEPROM s'use à l'écriture.
  for (uint8_t i = 0; i < settings_record_size; ++i) EEPROM.update(ADRESSE_REGLAGES + i, enregistrement[i]);
}

// Toutes les lettres et commandes arrivées ; une lettre est servie tout de
// suite, sans attendre aucune conversion.
void servir_liaison_serie() {
  while (Serial.available() > 0) {
    const Command commande = command_line_take_byte(ligne, static_cast<uint8_t>(Serial.read()));
    if (scale_run_command(balance, commande, millis(), sortie_serie)) garder_reglages();
  }
}

void setup() {
  for (uint8_t voie = 0; voie < scale_channel_count; ++voie) {
    // Sans module, le tirage vers le haut garde DOUT haut : rien n'est prêt.
    pinMode(broches_dout[voie], INPUT_PULLUP);
    pinMode(broches_sck[voie], OUTPUT);
    digitalWrite(broches_sck[voie], LOW);
  }
  ScaleSettings reglages;
  lire_reglages(reglages);
  scale_start(balance, reglages);
  command_line_clear(ligne);
  Serial.begin(VITESSE_SERIE);
  // Aucun message ici : le pilote le collerait à la première mesure.
}

void loop() {
  servir_liaison_serie();
  for (uint8_t voie = 0; voie < scale_channel_count; ++voie) {
    if (conversion_prete(voie)) {
      const int32_t valeur = lire_conversion(voie);
      scale_take_conversion(balance, voie, valeur, millis());
      servir_liaison_serie();
    }
  }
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
