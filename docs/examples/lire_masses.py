#!/usr/bin/env python3
"""Lit les masses de la balance Arduino+SEN0160 par son pilote.

    python3 lire_masses.py [CHEMIN_DU_PILOTE]

Sans chemin, le pilote est cherché à côté de ce fichier
(vardelo_arduino_SEN0160.so sous Linux, vardelo_arduino_SEN0160.dll sous
Windows, ou dans le dossier windows-32-bit ou windows-64-bit qui convient
à ce Python).
"""
import ctypes
import os
import struct
import sys
import time

DELAI_MS = 200          # attente entre la commande et la lecture de la réponse
NOMBRE_DE_TOURS = 2     # chaque tour lit les trois voies, une par seconde
PAUSE_S = 1.1           # un peu plus d'une seconde : la balance n'est
                        # interrogée qu'une fois par seconde au plus
ERREUR = -777.77        # lecture sans réponse utilisable de la balance


def chemin_par_defaut():
    ici = os.path.dirname(os.path.abspath(__file__))
    if sys.platform != "win32":
        return os.path.join(ici, "vardelo_arduino_SEN0160.so")
    nom = "vardelo_arduino_SEN0160.dll"
    # Un Python 64 bits ne charge que la DLL 64 bits, un Python 32 bits que la 32 bits.
    dossier = "windows-64-bit" if struct.calcsize("P") == 8 else "windows-32-bit"
    for chemin in (os.path.join(ici, nom), os.path.join(ici, dossier, nom)):
        if os.path.exists(chemin):
            return chemin
    return os.path.join(ici, nom)


def charger(chemin):
    if sys.platform == "win32":
        # Noms "std" : convention stdcall (la fonction appelée dépile).
        return ctypes.WinDLL(chemin)
    return ctypes.CDLL(chemin)


def texte(octets):
    # Les textes du pilote sont en Windows-1252 (le "é" de "délai").
    return octets.decode("cp1252")


def main():
    chemin = sys.argv[1] if len(sys.argv) > 1 else chemin_par_defaut()
    print("Pilote :", chemin)
    try:
        pilote = charger(chemin)
    except OSError as erreur:
        print("Impossible de charger le pilote :", erreur)
        bits = struct.calcsize("P") * 8
        print("Ce Python est en %d bits : il lui faut le pilote %d bits." % (bits, bits))
        return 1

    pilote.stdtitre.restype = ctypes.c_char_p
    pilote.stdtitre.argtypes = []
    pilote.stddetail.restype = ctypes.c_char_p
    pilote.stddetail.argtypes = []
    pilote.stdnead.restype = ctypes.c_char_p
    pilote.stdnead.argtypes = [ctypes.c_int]
    pilote.stdnsad.restype = ctypes.c_char_p
    pilote.stdnsad.argtypes = [ctypes.c_int]
    pilote.stdead.restype = ctypes.c_double       # masse en grammes
    pilote.stdead.argtypes = [ctypes.c_int]
    pilote.stdea.restype = ctypes.c_int           # masse en décigrammes (16 bits)
    pilote.stdea.argtypes = [ctypes.c_int]
    pilote.stdsad.restype = ctypes.c_double
    pilote.stdsad.argtypes = [ctypes.c_int, ctypes.c_double]
    pilote.stdrsad.restype = ctypes.c_double
    pilote.stdrsad.argtypes = [ctypes.c_int]

    # Le premier appel d'une fonction du pilote pose la question du port
    # (fenêtre de choix, ou question dans le terminal sous Linux).
    print("Titre :", texte(pilote.stdtitre()))
    print("Détail :", texte(pilote.stddetail()))
    print("Voies :")
    noms = [texte(pilote.stdnead(voie)) for voie in range(3)]
    for voie in range(3):
        print("  ead(%d) : %s" % (voie, noms[voie]))
    print("  sad(0) : %s" % texte(pilote.stdnsad(0)))

    # La voie sad 0 est nommée en secondes, mais sa valeur compte en millisecondes.
    pilote.stdsad(0, DELAI_MS)
    print("Délai fixé à %d ms ; rsad(0) rend %s" % (DELAI_MS, pilote.stdrsad(0)))

    # Une voie vaut -777.77 tant qu'elle n'a pas été mesurée, et la première
    # seconde après le chargement n'en mesure aucune : on attend donc avant la
    # première lecture, puis entre deux lectures.
    for tour in range(NOMBRE_DE_TOURS):
        for voie in range(3):
            time.sleep(PAUSE_S)
            grammes = pilote.stdead(voie)
            decigrammes = pilote.stdea(voie)   # même lecture, gardée une seconde
            if grammes == ERREUR:
                print("%s : %s (pas de réponse utilisable de la balance)" % (noms[voie], grammes))
            else:
                print("%s : %s g, soit %d dg" % (noms[voie], grammes, decigrammes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
