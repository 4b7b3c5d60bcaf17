/*
 * Works on a Scale owned by the caller: conversions go in through scale_take_conversion, commands
 * through scale_run_command, and replies go out through the TextOutput handed in. scale_start has
 * to come first. Readings, tares and calibrations share the smoothed conversions in the channel's
 * state and the zero and factor in scale.settings, so a tare or calibration counts from the next
 * reading on. Settings change only in memory here. The times passed in must come from the same
 * millisecond clock as those of the conversions.
 */
#include "scale_console.h"

#include "flash_text.h"

// Without a kept zero, each channel drops one conversion, then averages four usable ones into its
// settings' zero, overwriting the one copied here. The caller is not told of that change.
void scale_start(Scale& scale, const ScaleSettings& settings) {
    scale.settings = settings;
    for (uint8_t i = 0; i < scale_channel_count; ++i) channel_start(scale.channels[i], settings.zero_from_last_tare);
}

// The index is checked because it picks from both arrays. The settings go in writable, since the
// zero taken at power-on is stored there.
void scale_take_conversion(Scale& scale, uint8_t channel, int32_t value, uint32_t now_ms) {
    if (channel >= scale_channel_count) return;
    channel_take_conversion(scale.channels[channel], scale.settings.channels[channel], value, now_ms);
}

namespace {

// The channel's status, with a mass too large for the reply counted as out
// of range; `hundredths` is the mass when the status is ready.
ChannelStatus channel_reading(const Scale& scale, uint8_t channel, uint32_t now_ms, int32_t& hundredths) {
    const ChannelState& state = scale.channels[channel];
    const ChannelStatus status = channel_status(state, now_ms);
    // An unready channel must not go on to the mass: with an empty window it would come out as
    // 0.00 g. `hundredths` is then left untouched.
    if (status != status_ready) return status;
    return channel_mass_hundredths(state, scale.settings.channels[channel], hundredths) ? status_ready
                                                                                         : status_out_of_range;
}

}  // namespace

// A valid channel gets exactly one line whatever its status; an index of 3 or more gets nothing.
void scale_write_reading(const Scale& scale, uint8_t channel, uint32_t now_ms, const TextOutput& out) {
    if (channel >= scale_channel_count) return;
    put_byte(out, static_cast<uint8_t>('A' + channel));
    put_byte(out, ':');
    int32_t hundredths = 0;
    switch (channel_reading(scale, channel, now_ms, hundredths)) {
        case status_absent: put_flash_text(out, FLASH_TEXT("absent")); break;
        case status_starting: put_flash_text(out, FLASH_TEXT("mise a zero")); break;
        case status_out_of_range: put_flash_text(out, FLASH_TEXT("hors limites")); break;
        case status_ready:
            put_fixed(out, hundredths, 2);
            put_flash_text(out, FLASH_TEXT(" g"));
            break;
    }
    put_line_end(out);
}

namespace {

// Starts a line that the caller goes on with and ends: channel 2 gives "voie 2 (contacts 4-5) : ".
// Each contact is a single character, so this works up to channel 4 (contacts 8-9).
void put_channel_name(const TextOutput& out, uint8_t channel) {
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
void put_points(const TextOutput& out, int32_t count) {
    put_integer(out, count);
    put_flash_text(out, count > -2 && count < 2 ? FLASH_TEXT(" point") : FLASH_TEXT(" points"));
}

void put_line(const TextOutput& out, const char* flash_text) {
    put_flash_text(out, flash_text);
    put_line_end(out);
}

// Counts per gram as "437.50": hundredths, rounded half away from zero.
void put_factor(const TextOutput& out, float counts_per_gram) {
    // The cast cuts toward zero, hence the half with the sign of the value: -437.5 becomes
    // -43750.5, then -43750. A factor at the upper bound, 1000000, gives 100000000, well inside
    // int32_t.
    const float hundredths = counts_per_gram * 100.0f;
    put_fixed(out, static_cast<int32_t>(hundredths >= 0.0f ? hundredths + 0.5f : hundredths - 0.5f), 2);
}

// Why a channel cannot be tared or calibrated now, or nothing when it can.
// `action` names what was refused ("tare", "étalonnage").
bool refuse_unready_channel(const Scale& scale, uint8_t channel, uint32_t now_ms, const char* action,
                            const TextOutput& out) {
    // channel_status and not channel_reading: a mass too large to write must not block a tare or
    // calibration, which work from counts.
    const ChannelStatus status = channel_status(scale.channels[channel], now_ms);
    if (status == status_ready) return false;
    put_channel_name(out, channel);
    switch (status) {
        case status_absent: put_flash_text(out, FLASH_TEXT("pas de module, ")); break;
        case status_out_of_range: put_flash_text(out, FLASH_TEXT("mesure hors limites, ")); break;
        default: put_flash_text(out, FLASH_TEXT("mise à zéro en cours, ")); break;
    }
    put_flash_text(out, action);
    put_flash_text(out, FLASH_TEXT(" impossible"));
    // This state passes by itself: one dropped and four averaged conversions take about half a
    // second at 10 a second.
    if (status == status_starting) put_flash_text(out, FLASH_TEXT(" ; réessayez dans une seconde"));
    put_line_end(out);
    return true;
}

bool tare_channel(Scale& scale, uint8_t channel, uint32_t now_ms, const TextOutput& out) {
    if (refuse_unready_channel(scale, channel, now_ms, FLASH_TEXT("tare"), out)) return false;
    ChannelSettings& settings = scale.settings.channels[channel];
    // The average is in converter counts, not relative to the old zero, and the factor is kept. A
    // ready channel has zero_known set, so later conversions leave this zero alone.
    settings.zero = channel_average(scale.channels[channel]);
    put_channel_name(out, channel);
    put_flash_text(out, FLASH_TEXT("tare faite, la masse posée compte pour zéro (zéro : "));
    put_points(out, settings.zero);
    put_line(out, FLASH_TEXT(")"));
    return true;
}

bool run_tare(Scale& scale, const Command& command, uint32_t now_ms, const TextOutput& out) {
    if (!command.every_channel) return tare_channel(scale, command.channel, now_ms, out);
    bool changed = false;
    for (uint8_t channel = 0; channel < scale_channel_count; ++channel) {
        // The call runs for each channel: placed behind `changed ||`, it would be skipped after
        // the first success. A channel that is refused does not stop the others.
        if (tare_channel(scale, channel, now_ms, out)) changed = true;
    }
    return changed;
}

bool run_calibrate(Scale& scale, const Command& command, uint32_t now_ms, const TextOutput& out) {
    const int32_t milligrams = command.mass_milligrams;
    // Zero and negative masses parse without a problem and stop here, before the division below;
    // so does the 2000000000 given for seven digits or more.
    if (milligrams < lowest_known_milligrams || milligrams > highest_known_milligrams) {
        put_line(out, FLASH_TEXT("étalonnage refusé : la masse connue doit être comprise entre 0.1 g et 50000 g"));
        return false;
    }
    const uint8_t channel = command.channel;
    if (refuse_unready_channel(scale, channel, now_ms, FLASH_TEXT("étalonnage"), out)) return false;
    ChannelSettings& settings = scale.settings.channels[channel];
    const float counts = channel_counts_above_zero(scale.channels[channel], settings);
    // With 218750 counts above the current zero for 500 g (500000 mg), this gives 437.5. Counts
    // below the zero give a negative factor, and with it the masses come out positive.
    const float counts_per_gram = counts * 1000.0f / static_cast<float>(milligrams);
    const bool too_little = counts < lowest_calibration_counts && counts > -lowest_calibration_counts;
    // Both tests are needed: 100 counts for 500 g pass the first but give 0.2 per gram, below
    // lowest_counts_per_gram.
    if (too_little || !plausible_counts_per_gram(counts_per_gram)) {
        put_channel_name(out, channel);
        put_flash_text(out, FLASH_TEXT("étalonnage refusé, la masse posée change trop peu la mesure ("));
        put_points(out, static_cast<int32_t>(counts));
        put_flash_text(out, FLASH_TEXT(" pour "));
        put_trimmed_fixed(out, milligrams, 3);
        put_line(out, FLASH_TEXT(" g) : faites la tare plateau vide, posez la masse, attendez que la mesure soit stable"));
        return false;
    }
    // Written only after all the checks, so a refusal keeps the old factor. The zero is not
    // touched.
    settings.counts_per_gram = counts_per_gram;
    settings.calibrated = true;
    put_channel_name(out, channel);
    put_flash_text(out, FLASH_TEXT("étalonnage fait avec "));
    put_trimmed_fixed(out, milligrams, 3);
    put_flash_text(out, FLASH_TEXT(" g : "));
    put_factor(out, counts_per_gram);
    put_line(out, FLASH_TEXT(" points par gramme"));
    return true;
}

void put_zero_mode(const TextOutput& out, bool zero_from_last_tare) {
    if (zero_from_last_tare) {
        put_line(out, FLASH_TEXT("zéro au démarrage : celui de la dernière tare, gardé à la mise hors tension (zero fixe)"));
    } else {
        put_line(out, FLASH_TEXT("zéro au démarrage : pris sur les premières mesures, plateau vide (zero auto)"));
    }
}

void write_settings(const Scale& scale, uint32_t now_ms, const TextOutput& out) {
    for (uint8_t channel = 0; channel < scale_channel_count; ++channel) {
        const ChannelState& state = scale.channels[channel];
        const ChannelSettings& settings = scale.settings.channels[channel];
        put_channel_name(out, channel);
        int32_t hundredths = 0;
        switch (channel_reading(scale, channel, now_ms, hundredths)) {
            case status_absent: put_flash_text(out, FLASH_TEXT("pas de module")); break;
            case status_starting: put_flash_text(out, FLASH_TEXT("mise à zéro en cours")); break;
            case status_out_of_range: put_flash_text(out, FLASH_TEXT("hors limites")); break;
            case status_ready:
                put_fixed(out, hundredths, 2);
                put_flash_text(out, FLASH_TEXT(" g (mesure "));
                // Raw counts, like the zero that follows, so the mass can be checked by hand:
                // (226750 - 8000) / 437.5 = 500 g.
                put_points(out, channel_average(state));
                put_byte(out, ')');
                break;
        }
        put_flash_text(out, FLASH_TEXT(" ; zéro "));
        // Shown whatever the status; while a channel is still taking its zero, this is the earlier
        // one, soon replaced.
        put_points(out, settings.zero);
        put_flash_text(out, FLASH_TEXT(" ; "));
        put_factor(out, settings.counts_per_gram);
        put_line(out, settings.calibrated ? FLASH_TEXT(" points par gramme (étalonnée)")
                                          : FLASH_TEXT(" points par gramme (réglage d'usine)"));
    }
    put_zero_mode(out, scale.settings.zero_from_last_tare);
}

// Nothing ties these lines to parse_command or to the contacts in put_channel_name: a new command
// word or channel has to be added here by hand.
void write_help(const TextOutput& out) {
    put_line(out, FLASH_TEXT("Commandes, en minuscules, suivies d'Entrée :"));
    put_line(out, FLASH_TEXT("  tare            plateau vide : met toutes les voies à zéro"));
    put_line(out, FLASH_TEXT("  tare 0          met la voie 0 à zéro (voie 0 : contacts 0-1, 1 : 2-3, 2 : 4-5)"));
    put_line(out, FLASH_TEXT("  etalonne 0 500  étalonne la voie 0 avec une masse connue de 500 g posée dessus"));
    put_line(out, FLASH_TEXT("  zero auto       au démarrage, zéro pris sur les premières mesures (d'usine)"));
    put_line(out, FLASH_TEXT("  zero fixe       au démarrage, zéro de la dernière tare"));
    put_line(out, FLASH_TEXT("  reglages        montre les mesures et les réglages de chaque voie"));
    put_line(out, FLASH_TEXT("  aide            montre cette aide"));
    put_line(out, FLASH_TEXT("A, B ou C (majuscule, seule) : la masse de la voie 0, 1 ou 2, comme la lit le pilote."));
}

void write_problem(const Command& command, const TextOutput& out) {
    switch (command.problem) {
        case problem_channel:
            put_line(out, FLASH_TEXT("voie inconnue : tapez 0 (contacts 0-1), 1 (contacts 2-3) ou 2 (contacts 4-5)"));
            break;
        case problem_mass_unreadable:
            put_line(out, FLASH_TEXT("étalonnage refusé : masse illisible ; en grammes, par exemple etalonne 0 500 ou etalonne 0 12.5"));
            break;
        // For missing or extra words the usage line depends on the kind. The last branch serves
        // command_zero_mode, the one other kind that parses with a problem.
        default:
            if (command.kind == command_tare) put_line(out, FLASH_TEXT("usage : tare, ou tare 0, tare 1, tare 2"));
            else if (command.kind == command_calibrate) {
                put_line(out, FLASH_TEXT("usage : etalonne VOIE MASSE, par exemple etalonne 0 500 (masse en grammes)"));
            } else {
                put_line(out, FLASH_TEXT("usage : zero auto, ou zero fixe"));
            }
            break;
    }
}

}  // namespace

bool scale_run_command(Scale& scale, const Command& command, uint32_t now_ms, const TextOutput& out) {
    // Has to come before the switch: "tare 7" arrives with its channel still 0, and run_tare would
    // tare channel 0.
    if (command.kind != command_none && command.kind != command_reading && command.problem != problem_none) {
        write_problem(command, out);
        return false;
    }
    switch (command.kind) {
        case command_none: return false;
        case command_reading: scale_write_reading(scale, command.channel, now_ms, out); return false;
        case command_help: write_help(out); return false;
        case command_settings: write_settings(scale, now_ms, out); return false;
        case command_tare: return run_tare(scale, command, now_ms, out);
        case command_calibrate: return run_calibrate(scale, command, now_ms, out);
        case command_zero_mode:
            // Takes effect at the next scale_start; the zeros in use stay. The result is true even
            // when the mode was already the one asked for.
            scale.settings.zero_from_last_tare = command.zero_from_last_tare;
            put_zero_mode(out, command.zero_from_last_tare);
            return true;
    }
    return false;
}
