// placeholder: keeps the dvd/ifo library non-empty until its first class lands
