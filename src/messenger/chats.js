// The signed-in messenger: contacts and chats.
