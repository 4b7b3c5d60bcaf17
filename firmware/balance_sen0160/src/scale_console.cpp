/*
 * Answers the serial commands of the scale and carries its tares and calibrations through. A tare
 * or calibration command just arms a measurement on a channel; the conversions handed in
 * afterwards through scale_take_conversion fill its sample, and a later scale_poll turns the full
 * sample into a zero or a factor, or says why there is none. The caller therefore runs scale_start
 * first, then keeps feeding conversions, watching and polling, or a measurement never ends. Live
 * channel state, settings and pending measurements all sit in scale_state; a new tare, factor or
 * zero mode is changed there first, then saved.
 */
#include "scale_console.h"

#include "flash_text.h"

// `kept` may be null, after a power-on for instance: the channels then have no zero from RAM to
// take up again.
void scale_start(scale_state& scale, const scale_settings& settings, const settings_memory& memory,
                 const kept_zero* kept, uint32_t now_ms) {
    scale.settings = settings;
    scale.memory = memory;
    for (uint8_t i = 0; i < scale_channel_count; ++i) {
        channel_state& channel = scale.channels[i];
        const channel_settings& saved = settings.channels[i];
        // Must come before channel_set_zero: it puts the channel back to taking its zero from the
        // first conversions, which would wipe a zero given earlier.
        channel_start(channel, now_ms);
        // With zero fixe a saved tare wins over the zero kept in RAM. A channel never tared falls
        // through to the kept zero, and without one it stays as channel_start left it. A kept
        // origin of zero_to_take is passed on as it is and has the same effect as no zero.
        if (settings.zero_from_last_tare && saved.tared)
            channel_set_zero(channel, saved.tare_zero, zero_from_tare);
        else if (kept)
            channel_set_zero(channel, kept[i].zero, kept[i].origin);
        // A tare or calibration under way does not survive a restart. The measurement's other
        // fields need no value here, as start_measurement sets them before they are read.
        scale.measurements[i].kind = measurement_none;
    }
}

void scale_watch(scale_state& scale, uint32_t now_ms) {
    for (uint8_t i = 0; i < scale_channel_count; ++i) channel_watch(scale.channels[i], now_ms);
}

bool scale_wants_read(const scale_state& scale, uint8_t channel, uint32_t now_ms) {
    // The bound is tested first, so an unknown channel gives false without touching the array.
    return channel < scale_channel_count && channel_wants_read(scale.channels[channel], now_ms);
}

// Feeds the channel's filter, then the measurement under way on that channel, if there is one. The
// order matters: a conversion the filter turns down counts neither as skipped nor as part of the
// sample.
void scale_take_conversion(scale_state& scale, uint8_t channel, int32_t value, uint32_t now_ms) {
    if (channel >= scale_channel_count) return;
    if (!channel_take_conversion(scale.channels[channel], value, now_ms)) return;
    channel_measurement& measurement = scale.measurements[channel];
    if (measurement.kind == measurement_none) return;
    // The first conversions after the command are counted but not stored. Once the sample is full,
    // further ones go to the filter alone until scale_poll has used the sample, so the array is
    // never overrun.
    if (measurement.skipped < fresh_conversions_skipped)
        ++measurement.skipped;
    else if (measurement.count < fresh_sample_length)
        measurement.values[measurement.count++] = value;
}

// The measurement is left alone here: scale_poll sees the faulty status and ends it, unless its
// sample is already full.
void scale_take_faulty_read(scale_state& scale, uint8_t channel, uint32_t now_ms) {
    if (channel < scale_channel_count) channel_take_faulty_read(scale.channels[channel], now_ms);
}

namespace {

// The channel's status, with a mass too large for the reply counted as out
// of range; `hundredths` is the mass when the status is ready.
channel_condition channel_reading(const scale_state& scale, uint8_t channel, uint32_t now_ms, int32_t& hundredths) {
    const channel_state& state = scale.channels[channel];
    const channel_condition status = channel_status(state, now_ms);
    // The mass needs a ready status. On this path `hundredths` keeps the caller's value, so
    // callers look at it for status_ready alone.
    if (status != status_ready) return status;
    return channel_mass_hundredths(state, scale.settings.channels[channel].counts_per_hundred_grams, hundredths)
               ? status_ready
               : status_out_of_range;
}

}  // namespace

// One line per request, such as "C:123.45 g" for channel 2 with 12345 hundredths, or "C:absent".
// The words are plain ASCII without accents, unlike those of put_status_words, which are for a
// person at the monitor. An unknown channel writes nothing, not even a line end.
void scale_write_reading(const scale_state& scale, uint8_t channel, uint32_t now_ms, const byte_sink& out) {
    if (channel >= scale_channel_count) return;
    put_byte(out, static_cast<uint8_t>('A' + channel));
    put_byte(out, ':');
    int32_t hundredths = 0;
    // The six conditions are listed without a default: a condition added to the enum needs its
    // words here, or the reply would be the bare "A:".
    switch (channel_reading(scale, channel, now_ms, hundredths)) {
        case status_absent: put_flash_text(out, FLASH_TEXT("absent")); break;
        case status_faulty: put_flash_text(out, FLASH_TEXT("defaut convertisseur")); break;
        case status_starting: put_flash_text(out, FLASH_TEXT("mise a zero")); break;
        case status_out_of_range: put_flash_text(out, FLASH_TEXT("hors limites")); break;
        case status_scattered: put_flash_text(out, FLASH_TEXT("mesure instable")); break;
        case status_ready:
            put_fixed(out, hundredths, 2);
            put_flash_text(out, FLASH_TEXT(" g"));
            break;
    }
    put_line_end(out);
}

namespace {

// Each channel has two contacts in a row: channel 2 gives 2 x 2 = 4 and 5, "voie 2 (contacts 4-5)
// : ". The numbers are written as single characters, which holds up to channel 4 (contacts 8-9).
void put_channel_name(const byte_sink& out, uint8_t channel) {
    put_flash_text(out, FLASH_TEXT("voie "));
    put_byte(out, static_cast<uint8_t>('0' + channel));
    put_flash_text(out, FLASH_TEXT(" (contacts "));
    put_byte(out, static_cast<uint8_t>('0' + 2 * channel));
    put_byte(out, '-');
    put_byte(out, static_cast<uint8_t>('1' + 2 * channel));
    put_flash_text(out, FLASH_TEXT(") : "));
}

// "0 point", "1 point", "-1 point", "2 points": the singular below two, as
// French has it.
void put_points(const byte_sink& out, int32_t count) {
    put_integer(out, count);
    put_flash_text(out, count > -2 && count < 2 ? FLASH_TEXT(" point") : FLASH_TEXT(" points"));
}

// Not inlined, so the many callers share one copy of these two calls instead of each carrying its
// own. The text must be a flash one, as put_flash_text expects.
__attribute__((noinline)) void put_line(const byte_sink& out, const char* flash_text) {
    put_flash_text(out, flash_text);
    put_line_end(out);
}

// Counts per gram as "437.50".
void put_factor(const byte_sink& out, int32_t counts_per_hundred_grams) { put_fixed(out, counts_per_hundred_grams, 2); }

// The words of a channel that gives no mass, at the serial monitor.
void put_status_words(const byte_sink& out, channel_condition status) {
    switch (status) {
        case status_absent: put_flash_text(out, FLASH_TEXT("pas de module")); break;
        case status_faulty: put_flash_text(out, FLASH_TEXT("défaut du convertisseur (ligne DOUT restée basse)")); break;
        case status_out_of_range: put_flash_text(out, FLASH_TEXT("mesure hors limites")); break;
        case status_scattered: put_flash_text(out, FLASH_TEXT("mesure instable")); break;
        // Stands for status_starting. status_ready does not get here: start_measurement and
        // write_settings test for it first, and scale_poll turns it into status_absent.
        default: put_flash_text(out, FLASH_TEXT("mise à zéro en cours")); break;
    }
}

// The result is a flash text, to be written with put_flash_text. Any kind but a tare reads as a
// calibration, measurement_none included, so the name must be asked for before the kind is
// cleared.
const char* action_name(measurement_kind kind) {
    return kind == measurement_tare ? FLASH_TEXT("tare") : FLASH_TEXT("étalonnage");
}

// "voie 0 (contacts 0-1) : pas de module, tare impossible".
void refuse(const byte_sink& out, uint8_t channel, channel_condition status, measurement_kind kind) {
    put_channel_name(out, channel);
    put_status_words(out, status);
    put_flash_text(out, FLASH_TEXT(", "));
    put_flash_text(out, action_name(kind));
    put_flash_text(out, FLASH_TEXT(" impossible"));
    // This state passes by itself once the zero is taken, hence the advice to try again, which the
    // other refusals do not give.
    if (status == status_starting) put_flash_text(out, FLASH_TEXT(" ; réessayez dans une seconde"));
    put_line_end(out);
}

// One tare or calibration at a time on a channel.
bool refuse_while_measuring(const scale_state& scale, uint8_t channel, const byte_sink& out) {
    // When it returns true the refusal is already written and the caller has nothing to add. A
    // second start would reset the counters of a sample being filled.
    if (scale.measurements[channel].kind == measurement_none) return false;
    put_channel_name(out, channel);
    put_line(out, FLASH_TEXT("une tare ou un étalonnage est déjà en cours, attendez sa fin"));
    return true;
}

// Starts a tare or a calibration on the conversions to come, or says why
// it cannot; true when it started.
bool start_measurement(scale_state& scale, uint8_t channel, measurement_kind kind, int32_t milligrams, uint32_t now_ms,
                       const byte_sink& out) {
    channel_measurement& measurement = scale.measurements[channel];
    if (refuse_while_measuring(scale, channel, out)) return false;
    const channel_condition status = channel_status(scale.channels[channel], now_ms);
    // Ready also means that the channel has its zero, which a calibration subtracts at its end. A
    // scattered channel is refused here, although one that becomes scattered later is left to
    // settle (see scale_poll).
    if (status != status_ready) {
        refuse(out, channel, status, kind);
        return false;
    }
    // A kind other than none is what makes scale_take_conversion store values and scale_poll
    // follow the channel. With the count back at 0, values left from an earlier measurement are
    // overwritten before they can be used.
    measurement.kind = kind;
    measurement.skipped = 0;
    measurement.count = 0;
    measurement.milligrams = milligrams;
    measurement.started_ms = now_ms;
    return true;
}

void put_measuring(const byte_sink& out, measurement_kind kind) {
    put_flash_text(out, action_name(kind));
    put_line(out, FLASH_TEXT(" en cours, ne touchez pas à la balance..."));
}

// The whole settings are handed over, all channels and the zero mode, even when one field changed,
// so they must be up to date before this call.
void save(scale_state& scale, const settings_store& store) { store.save(store.context, scale.settings, scale.memory); }

// The zero in force and the EEPROM's zero for zero fixe, both this tare's.
void finish_tare(scale_state& scale, uint8_t channel, int32_t counts, const byte_sink& out,
                 const settings_store& store) {
    channel_settings& settings = scale.settings.channels[channel];
    // Saved in zero auto too, where the next start ignores it: a later zero fixe then finds this
    // tare ready to use. `tared` is what gives the number a meaning for scale_start.
    settings.tare_zero = counts;
    settings.tared = true;
    channel_set_zero(scale.channels[channel], counts, zero_from_tare);
    save(scale, store);
    put_channel_name(out, channel);
    put_flash_text(out, FLASH_TEXT("tare faite, la masse posée compte pour zéro (zéro : "));
    put_points(out, counts);
    put_line(out, FLASH_TEXT(")"));
}

// `difference`: the kept conversions' sum less `count` zeros.
void finish_calibration(scale_state& scale, uint8_t channel, int32_t difference, uint8_t count, int32_t milligrams,
                        const byte_sink& out, const settings_store& store) {
    channel_settings& settings = scale.settings.channels[channel];
    // Counts per gram: the average above zero x 1000 / milligrams; in
    // hundredths of that, 10^5 x difference / (count x milligrams).
    int32_t counts_per_hundred_grams = 0;
    // `difference` is a sum over `count` conversions, so the limit per conversion is multiplied by
    // `count` as well.
    const int32_t least = lowest_calibration_counts * count;
    // Both signs are tested because a cell mounted the other way gives a negative difference, and
    // then a negative factor. A difference of exactly the limit is accepted.
    const bool too_little = difference < least && difference > -least;
    // With 8 kept conversions, 500 g and a difference of 1750000, this is 10^5 x 1750000 / (8 x
    // 500000) = 43750, or 437.50 counts per gram. The largest known mass, 50000 g, makes a
    // denominator of 8 x 5 x 10^7 = 4 x 10^8, the very limit of scaled_quotient: a higher mass or
    // more kept conversions would be refused there.
    if (too_little || !scaled_quotient(difference, count * milligrams, 5, counts_per_hundred_grams) ||
        !plausible_counts_per_hundred_grams(counts_per_hundred_grams)) {
        put_channel_name(out, channel);
        put_flash_text(out, FLASH_TEXT("étalonnage refusé, la masse posée change trop peu la mesure ("));
        // The average change per conversion, cut toward zero; it serves the message alone.
        put_points(out, difference / count);
        put_flash_text(out, FLASH_TEXT(" pour "));
        put_trimmed_fixed(out, milligrams, 3);
        put_line(out,
                 FLASH_TEXT(" g) : faites la tare plateau vide, posez la masse, attendez que la mesure soit stable"));
        return;
    }
    // Reached once all the checks have passed: until here the result was in a local variable, so a
    // refused calibration leaves the former factor in force and the EEPROM unwritten.
    settings.counts_per_hundred_grams = counts_per_hundred_grams;
    settings.calibrated = true;
    save(scale, store);
    put_channel_name(out, channel);
    put_flash_text(out, FLASH_TEXT("étalonnage fait avec "));
    put_trimmed_fixed(out, milligrams, 3);
    put_flash_text(out, FLASH_TEXT(" g : "));
    put_factor(out, counts_per_hundred_grams);
    put_line(out, FLASH_TEXT(" points par gramme"));
}

// The measurement's conversions are in: its result, or "mesure instable"
// when they spread too much.
void finish_measurement(scale_state& scale, uint8_t channel, const byte_sink& out, const settings_store& store) {
    channel_measurement& measurement = scale.measurements[channel];
    // Sorts the sample in place, so its order of arrival is lost; nothing needs it any more, as
    // scale_poll closes the measurement right after.
    const trimmed_values set = trimmed_set(measurement.values, measurement.count);
    // The spread is that of the kept values: one wild conversion at either end is already left out
    // and does not fail the measurement. On failure neither zero nor factor changes.
    if (set.spread > steady_spread_counts) {
        put_channel_name(out, channel);
        put_flash_text(out, FLASH_TEXT("mesure instable, recommencez (écart de "));
        put_points(out, set.spread);
        put_flash_text(out, FLASH_TEXT(" pendant la mesure, "));
        put_flash_text(out, action_name(measurement.kind));
        // "tare" is feminine and "étalonnage" masculine, so the participle follows the kind.
        put_line(out, measurement.kind == measurement_tare ? FLASH_TEXT(" non faite)") : FLASH_TEXT(" non fait)"));
        return;
    }
    if (measurement.kind == measurement_tare) {
        finish_tare(scale, channel, divide_rounded(set.sum, set.count), out, store);
        return;
    }
    // Works on the sum, not on a rounded average, so no fraction of a count is lost. With 8 kept
    // values adding up to 2422000 and a zero of 84000, the difference is 2422000 - 672000 =
    // 1750000. The zero is the one in force, whether from a tare or from the first conversions.
    finish_calibration(scale, channel, set.sum - scale.channels[channel].zero * set.count, set.count,
                       measurement.milligrams, out, store);
}

// Channels are started one by one: with a bare "tare", those that cannot start each write their
// refusal while the others go on.
void run_tare(scale_state& scale, const parsed_command& command, uint32_t now_ms, const byte_sink& out) {
    bool started = false;
    for (uint8_t channel = 0; channel < scale_channel_count; ++channel) {
        if (!command.every_channel && channel != command.channel) continue;
        if (start_measurement(scale, channel, measurement_tare, 0, now_ms, out)) started = true;
    }
    // Written once, after any refusals, however many channels started. The results come later,
    // channel by channel, from scale_poll.
    if (started) put_measuring(out, measurement_tare);
}

void run_calibrate(scale_state& scale, const parsed_command& command, uint32_t now_ms, const byte_sink& out) {
    const int32_t milligrams = command.mass_milligrams;
    // Both bounds are accepted values. The check comes before the channel is touched, and it also
    // keeps zero and negative masses out of the division in finish_calibration.
    if (milligrams < lowest_known_milligrams || milligrams > highest_known_milligrams) {
        put_line(out, FLASH_TEXT("étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g"));
        return;
    }
    if (start_measurement(scale, command.channel, measurement_calibration, milligrams, now_ms, out)) {
        put_measuring(out, measurement_calibration);
    }
}

void run_factor(scale_state& scale, const parsed_command& command, const byte_sink& out, const settings_store& store) {
    // Typed in thousandths, kept in hundredths: bounds checked before the
    // rounding, so that 0.999 is refused as below 1.
    const int32_t thousandths = command.mass_milligrams;
    // The sign is left aside, as negative factors are allowed. The upper bound of 1000000 counts
    // per gram is 10^9 in thousandths, which still fits in 32 bits.
    if (!magnitude_within(thousandths, 10 * lowest_counts_per_hundred_grams, 10 * highest_counts_per_hundred_grams)) {
        put_line(
            out,
            FLASH_TEXT("facteur refusé : de 1 à 1000000 points par gramme, négatif pour un capteur monté à l'envers"));
        return;
    }
    // A calibration under way would overwrite the typed factor when it finishes.
    if (refuse_while_measuring(scale, command.channel, out)) return;
    channel_settings& settings = scale.settings.channels[command.channel];
    // 437.5 arrives as 437500 and is kept as 43750; 437.506 arrives as 437506 and becomes 43751.
    // The reply shows this rounded value, not the one typed.
    settings.counts_per_hundred_grams = divide_rounded(thousandths, 10);
    // A typed factor counts as calibrated: "reglages" then no longer calls it the factory setting.
    settings.calibrated = true;
    save(scale, store);
    put_channel_name(out, command.channel);
    put_flash_text(out, FLASH_TEXT("facteur réglé à "));
    put_factor(out, settings.counts_per_hundred_grams);
    put_line(out, FLASH_TEXT(" points par gramme"));
}

}  // namespace

// To be called again and again: each call closes the measurements that are complete or can no
// longer succeed, and leaves the others waiting.
void scale_poll(scale_state& scale, uint32_t now_ms, const byte_sink& out, const settings_store& store) {
    for (uint8_t channel = 0; channel < scale_channel_count; ++channel) {
        channel_measurement& measurement = scale.measurements[channel];
        if (measurement.kind == measurement_none) continue;
        const channel_condition status = channel_status(scale.channels[channel], now_ms);
        // Tested before the status: a channel that goes silent or faulty just after its last
        // needed conversion still gets its result.
        if (measurement.count == fresh_sample_length) {
            // Starting and scattered are not in the list: a scattered channel may settle, so it
            // has until the time limit. The unsigned subtraction stays right when the millisecond
            // counter wraps: started at 0xFFFFFFFB and looked at when it reads 5, it gives 10 ms.
            finish_measurement(scale, channel, out, store);
        } else if (status == status_absent || status == status_faulty || status == status_out_of_range ||
                   now_ms - measurement.started_ms > measurement_limit_ms) {
            // Ready here means that time ran out with too few conversions taken. There are no
            // words for a refusal while ready, so it is told as a missing module.
            refuse(out, channel, status == status_ready ? status_absent : status, measurement.kind);
        } else {
            continue;
        }
        // Comes last, because finishing and refusing both read the kind. It is cleared after a
        // failure too: nothing is retried, and the channel accepts a new command.
        measurement.kind = measurement_none;
    }
}

namespace {

void put_zero_mode(const byte_sink& out, bool zero_from_last_tare) {
    if (zero_from_last_tare) {
        put_line(out,
                 FLASH_TEXT("zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)"));
    } else {
        put_line(out, FLASH_TEXT("zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)"));
    }
}

// "zéro 84012 points ; tare 84000 points": the zero in force, then the
// last tare, the zero fixe keeps (they differ after a power-on in zero auto).
void put_zero_and_tare(const byte_sink& out, const channel_state& state, const channel_settings& settings) {
    // Until a zero is taken, the number in state.zero means nothing and is not shown.
    if (state.origin == zero_to_take) {
        put_flash_text(out, FLASH_TEXT("zéro pas encore pris"));
    } else {
        put_flash_text(out, FLASH_TEXT("zéro "));
        put_points(out, state.zero);
    }
    if (settings.tared) {
        put_flash_text(out, FLASH_TEXT(" ; tare "));
        put_points(out, settings.tare_zero);
    } else {
        put_flash_text(out, FLASH_TEXT(" ; pas de tare"));
    }
}

// After zero fixe: the channels with a module (heard, and not silent since)
// and no tare of their own take their zero from their first conversions at
// each power-on.
void put_channels_without_tare(const scale_state& scale, uint32_t now_ms, const byte_sink& out) {
    for (uint8_t channel = 0; channel < scale_channel_count; ++channel) {
        const channel_state& state = scale.channels[channel];
        // Channels that are starting, faulty or out of range are still listed: the advice to tare
        // concerns them as well, once they work.
        if (scale.settings.channels[channel].tared || !state.heard || channel_status(state, now_ms) == status_absent)
            continue;
        put_channel_name(out, channel);
        put_flash_text(out, FLASH_TEXT("pas de tare, zéro pris à la mise sous tension (tapez tare "));
        put_byte(out, static_cast<uint8_t>('0' + channel));
        put_line(out, FLASH_TEXT(" pour le fixer)"));
    }
}

void write_settings(const scale_state& scale, uint32_t now_ms, const byte_sink& out) {
    for (uint8_t channel = 0; channel < scale_channel_count; ++channel) {
        const channel_state& state = scale.channels[channel];
        const channel_settings& settings = scale.settings.channels[channel];
        put_channel_name(out, channel);
        int32_t hundredths = 0;
        // Goes through the same function as the A, B and C replies, so both show the same mass and
        // the same refusals at a given moment.
        const channel_condition status = channel_reading(scale, channel, now_ms, hundredths);
        if (status == status_ready) {
            put_fixed(out, hundredths, 2);
            put_flash_text(out, FLASH_TEXT(" g (mesure "));
            // Allowed in this branch alone, as channel_average needs a ready status. With the zero
            // and factor that follow, the mass can be checked by hand: (302750 - 84000) / 437.50 =
            // 500.00 g.
            put_points(out, channel_average(state));
            put_byte(out, ')');
        } else {
            put_status_words(out, status);
        }
        put_flash_text(out, FLASH_TEXT(" ; "));
        put_zero_and_tare(out, state, settings);
        put_flash_text(out, FLASH_TEXT(" ; "));
        put_factor(out, settings.counts_per_hundred_grams);
        put_line(out, settings.calibrated ? FLASH_TEXT(" points par gramme (étalonnée)")
                                          : FLASH_TEXT(" points par gramme (réglage d'usine)"));
    }
    put_zero_mode(out, scale.settings.zero_from_last_tare);
    switch (scale.memory.origin) {
        case settings_from_both_copies:
            put_line(out, FLASH_TEXT("EEPROM : réglages gardés en deux copies, toutes deux lisibles"));
            break;
        case settings_from_one_copy:
            put_line(out,
                     FLASH_TEXT("EEPROM : réglages gardés en une copie (la seconde s'écrira au prochain réglage)"));
            break;
        case settings_other_copy_damaged:
            put_line(out, FLASH_TEXT("EEPROM : une des deux copies des réglages est abîmée, l'autre a servi (la copie "
                                     "abîmée sera récrite au prochain réglage)"));
            break;
        case settings_never_saved: put_line(out, FLASH_TEXT("EEPROM : aucun réglage gardé, réglages d'usine")); break;
        case settings_copies_damaged:
            put_line(out, FLASH_TEXT("EEPROM : aucune des deux copies des réglages n'est lisible, réglages d'usine"));
            break;
    }
}

void write_help(const byte_sink& out) {
    // The version is joined to the text by the compiler, so BOARD_PROGRAM_VERSION must be a string
    // literal, not a variable.
    put_line(out,
             FLASH_TEXT("balance_sen0160 version " BOARD_PROGRAM_VERSION ", pour le pilote vardelo_arduino_SEN0160"));
    put_line(out, FLASH_TEXT("Commandes, en minuscules, suivies d'Entrée :"));
    put_line(out, FLASH_TEXT("  tare            plateau vide : met toutes les voies à zéro"));
    put_line(out, FLASH_TEXT("  tare 0          met la voie 0 à zéro (voie 0 : contacts 0-1, 1 : 2-3, 2 : 4-5)"));
    put_line(out, FLASH_TEXT("  etalonne 0 500  étalonne la voie 0 avec une masse connue de 500 g posée dessus"));
    put_line(out, FLASH_TEXT("  facteur 0 437.5 donne à la voie 0 un facteur noté (points par gramme)"));
    put_line(out, FLASH_TEXT("  zero auto       au démarrage, zéro pris sur les premières mesures (d'usine)"));
    put_line(out, FLASH_TEXT("  zero fixe       au démarrage, zéro de la dernière tare"));
    put_line(out, FLASH_TEXT("  reglages        montre les mesures et les réglages de chaque voie"));
    put_line(out, FLASH_TEXT("  aide            montre cette aide"));
    put_line(out, FLASH_TEXT("A, B ou C (majuscule, seule) : la masse de la voie 0, 1 ou 2, comme la lit le pilote."));
}

// Looks first at what is wrong with the command, then, when that has no message of its own, at its
// kind to show the right usage.
void write_problem(const parsed_command& command, const byte_sink& out) {
    switch (command.problem) {
        case problem_channel:
            put_line(out, FLASH_TEXT("voie inconnue : tapez 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5)"));
            break;
        case problem_mass_unreadable:
            // An unreadable number is the same problem for "facteur" and "etalonne"; the kind
            // tells which unit and example to show.
            if (command.kind == command_factor) {
                put_line(out,
                         FLASH_TEXT(
                             "facteur refusé : nombre illisible ; en points par gramme, par exemple facteur 0 437.5"));
            } else {
                put_line(out, FLASH_TEXT("étalonnage refusé : masse illisible ; en grammes, par exemple etalonne 0 500 "
                                         "ou etalonne 0 12.5"));
            }
            break;
        case problem_capitals:
            put_line(out, FLASH_TEXT("commande inconnue : les commandes s'écrivent en minuscules (un A, B ou C "
                                     "majuscule demande une masse) ; tapez aide"));
            break;
        default:
            switch (command.kind) {
                case command_tare: put_line(out, FLASH_TEXT("usage : tare, ou tare 0, tare 1, tare 2")); break;
                case command_calibrate:
                    put_line(out,
                             FLASH_TEXT("usage : etalonne VOIE MASSE, par exemple etalonne 0 500 (masse en grammes)"));
                    break;
                case command_factor:
                    put_line(out, FLASH_TEXT(
                                      "usage : facteur VOIE POINTS, par exemple facteur 0 437.5 (points par gramme)"));
                    break;
                case command_zero_mode: put_line(out, FLASH_TEXT("usage : zero auto, ou zero fixe")); break;
                // Also where an unknown command ends up when no particular problem was noted.
                default: put_line(out, FLASH_TEXT("commande inconnue : tapez aide pour la liste des commandes")); break;
            }
            break;
    }
}

}  // namespace

void scale_run_command(scale_state& scale, const parsed_command& command, uint32_t now_ms, const byte_sink& out,
                       const settings_store& store) {
    const bool unknown = command.kind == command_unknown;
    // An unknown command is reported whatever its problem field says. An empty command and a mass
    // request never get an error text: the first stays silent, and the second is left to
    // scale_write_reading, which ignores an unknown channel.
    if (unknown ||
        (command.kind != command_none && command.kind != command_reading && command.problem != problem_none)) {
        write_problem(command, out);
        return;
    }
    // From here on the command must be well formed: run_calibrate and run_factor use
    // command.channel as an index as it stands, so it has to be 0, 1 or 2.
    switch (command.kind) {
        case command_none: break;
        case command_reading: scale_write_reading(scale, command.channel, now_ms, out); break;
        case command_help: write_help(out); break;
        case command_settings: write_settings(scale, now_ms, out); break;
        case command_tare: run_tare(scale, command, now_ms, out); break;
        case command_calibrate: run_calibrate(scale, command, now_ms, out); break;
        case command_factor: run_factor(scale, command, out, store); break;
        case command_unknown: break;
        case command_zero_mode:
            // Takes effect at the next scale_start; the zeros in force do not move, so the masses
            // shown stay the same after this command.
            scale.settings.zero_from_last_tare = command.zero_from_last_tare;
            save(scale, store);
            put_zero_mode(out, command.zero_from_last_tare);
            if (command.zero_from_last_tare) put_channels_without_tare(scale, now_ms, out);
            break;
    }
}
