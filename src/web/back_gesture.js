// Back, as a phone's back gesture or button gives it, closes what is open in the web edition.
