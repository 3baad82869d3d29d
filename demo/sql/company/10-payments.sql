-- Parameters rows of the club and the water cooperative that hold the gateway settings.
CREATE TABLE ClubParam (
  ID INT PRIMARY KEY,
  mercadopago_json VARCHAR(MAX) NULL,
  p360_json VARCHAR(MAX) NULL,
  pagofacil_json VARCHAR(MAX) NULL,
  rapipago_json VARCHAR(MAX) NULL,
  dias_segundo_vencimiento INT NULL,
  interes_porcentaje_mensual_fijo BIT NULL
);

CREATE TABLE OVCpParam (
  ID INT PRIMARY KEY,
  link_json VARCHAR(MAX) NULL,
  pagofacil_json VARCHAR(MAX) NULL,
  rapipago_json VARCHAR(MAX) NULL,
  mercadopago_json VARCHAR(MAX) NULL,
  sms_json VARCHAR(MAX) NULL
);

INSERT INTO ClubParam (ID) VALUES (1);
INSERT INTO OVCpParam (ID) VALUES (1);
